#pragma once

#include "platform/input_services.h"

#include <array>
#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace tovi {

inline constexpr char const* PASTE_LOG_TARGET = "tovi_desktop_lib::paste::windows";
inline constexpr char const* PASTE_TARGET_IS_TOVI = "paste-target-is-tovi";
inline constexpr char const* PASTE_BLOCKED = "paste-blocked";

inline constexpr std::chrono::milliseconds MODIFIER_WAIT { 600 };
inline constexpr std::chrono::milliseconds MODIFIER_POLL { 10 };

inline constexpr std::array<int, 8> MODIFIER_KEYS {
    platform::VK_LSHIFT, platform::VK_RSHIFT, platform::VK_LCONTROL, platform::VK_RCONTROL,
    platform::VK_LMENU, platform::VK_RMENU, platform::VK_LWIN, platform::VK_RWIN,
};

// Elevated or not, or the system error code of the failed test.
using ElevationResult = std::expected<bool, platform::DWORD>;

ElevationResult is_process_elevated(platform::InputServices& input, platform::HANDLE process);
std::vector<int> held_modifier_keys(platform::InputServices& input, std::array<int, 8> const& keys);
std::vector<platform::INPUT> build_paste_inputs(platform::InputServices& input, std::vector<int> const& held);

// Makes the foreground application paste with Ctrl+V. Blocks for up to the modifier wait
// plus one poll.
std::expected<void, std::string> send_paste_shortcut(platform::InputServices& input);

}
