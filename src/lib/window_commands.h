#pragma once

#include "framework/command.h"

namespace tovi {

framework::CommandResult show_record_button_window(framework::CommandArgs const& args);
framework::CommandResult create_record_button_window(framework::CommandArgs const& args);
framework::CommandResult hide_record_button_window(framework::CommandArgs const& args);
framework::CommandResult focus_main_window(framework::CommandArgs const& args);

}
