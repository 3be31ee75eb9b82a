#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult update_tray_icon(framework::CommandArgs const& args);

}
