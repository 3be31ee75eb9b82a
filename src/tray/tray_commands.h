#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult update_tray_icon(framework::CommandArgs const& args);

// Puts the tray back to idle when the page of `window` gave it its state last: that page has
// died, and the one loaded in its place starts idle.
void reset_tray_set_by(framework::AppHandle& app, std::string const& window);

}
