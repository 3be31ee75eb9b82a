#pragma once

#include "framework/plugin.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tovi::framework {

std::unique_ptr<Plugin> make_global_shortcut_plugin();

// An accelerator such as "Alt+M", "CmdOrCtrl+Shift+K", "F8" or "Super+Space": modifiers
// and one key joined by "+", any letter case. CmdOrCtrl is Ctrl on this desktop.
struct Accelerator {
    bool super { false };
    bool ctrl { false };
    bool alt { false };
    bool shift { false };
    unsigned long keysym { 0 }; // the X keysym of the key, small letters for A-Z
    bool operator==(Accelerator const&) const = default;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}
