#include "tray/tray_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult update_tray_icon(framework::CommandArgs const&)
{
    return std::unexpected(std::string("update_tray_icon is not available yet"));
}

}
