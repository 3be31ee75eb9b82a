#pragma once

#include "framework/plugin.h"
#include "platform/global_key_grabs.h"

#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tovi::framework {

// Global shortcuts over `grabs`: the plugin reads the accelerators and tells the pages of
// their presses.
std::unique_ptr<Plugin> make_global_shortcut_plugin(std::unique_ptr<platform::GlobalKeyGrabs> grabs);

// An accelerator such as "Alt+M", "CmdOrCtrl+Shift+K", "F8" or "Super+Space": modifiers
// and one key joined by "+", any letter case. CmdOrCtrl is Ctrl on this desktop.
using Accelerator = platform::KeyCombination;

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

}
