/*
 * Declares the command handlers that load and store settings and keybinds, each replying with JSON
 * or an error text.
 */
#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult get_settings(framework::CommandArgs const& args);
framework::CommandResult set_settings(framework::CommandArgs const& args);
framework::CommandResult get_keybinds(framework::CommandArgs const& args);
framework::CommandResult set_keybind(framework::CommandArgs const& args);

}
