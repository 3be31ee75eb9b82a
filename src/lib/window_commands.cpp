#include "lib/window_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult show_record_button_window(framework::CommandArgs const&)
{
    return std::unexpected(std::string("show_record_button_window is not available yet"));
}

framework::CommandResult create_record_button_window(framework::CommandArgs const&)
{
    return std::unexpected(std::string("create_record_button_window is not available yet"));
}

framework::CommandResult hide_record_button_window(framework::CommandArgs const&)
{
    return std::unexpected(std::string("hide_record_button_window is not available yet"));
}

framework::CommandResult focus_main_window(framework::CommandArgs const&)
{
    return std::unexpected(std::string("focus_main_window is not available yet"));
}

}
