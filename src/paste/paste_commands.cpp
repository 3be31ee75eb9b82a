#include "paste/paste_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult simulate_paste(framework::CommandArgs const&)
{
    return std::unexpected(std::string("simulate_paste is not available yet"));
}

}
