#pragma once

#include "framework/app.h"
#include "platform/poison_mutex.h"
#include "framework/tray.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace tovi {

inline constexpr char const* TRAY_MENU_SHOW = "show";
inline constexpr char const* TRAY_MENU_QUIT = "quit";
inline constexpr char const* TRAY_TOOLTIP_IDLE = "Tovi";
inline constexpr char const* TRAY_TOOLTIP_RECORDING = "Tovi - Recording...";
inline constexpr char const* TRAY_TOOLTIP_TRANSCRIBING = "Tovi - Transcribing...";
// Packed as red in the low byte, then green, then blue.
inline constexpr std::uint32_t TRAY_RECORDING_COLOUR = 0x4444EF;
inline constexpr std::uint32_t TRAY_TRANSCRIBING_COLOUR = 0x08B3EA;

// Lock order: `tray` before `original_icon`; `set_by` is taken alone.
struct TrayState {
    platform::PoisonMutex<std::unique_ptr<framework::TrayIcon>> tray;
    platform::PoisonMutex<std::optional<framework::RgbaImage>> original_icon;
    // The window whose page gave the tray its state last.
    platform::PoisonMutex<std::string> set_by;
};

// Builds the tray with the application context's tray builder.
framework::VoidResult setup_tray(framework::AppHandle& app);

void on_tray_menu_event(framework::AppHandle& app, std::string const& item_id);
void on_tray_icon_event(framework::AppHandle& app, framework::TrayIconEvent const& event);
void show_main_window(framework::AppHandle& app);

// A 22 by 22 disc of the colour, with a one-pixel soft edge.
framework::RgbaImage tinted_circle_icon(std::uint32_t colour);

char const* tray_tooltip_for(std::string const& recording_state);

}
