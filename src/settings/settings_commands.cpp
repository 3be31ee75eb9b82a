#include "settings/settings_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult get_settings(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_settings is not available yet"));
}

framework::CommandResult set_settings(framework::CommandArgs const&)
{
    return std::unexpected(std::string("set_settings is not available yet"));
}

framework::CommandResult get_keybinds(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_keybinds is not available yet"));
}

framework::CommandResult set_keybind(framework::CommandArgs const&)
{
    return std::unexpected(std::string("set_keybind is not available yet"));
}

}
