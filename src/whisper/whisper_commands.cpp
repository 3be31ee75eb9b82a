#include "whisper/whisper_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult check_whisper_available(framework::CommandArgs const&)
{
    return std::unexpected(std::string("check_whisper_available is not available yet"));
}

framework::CommandResult get_model_info(framework::CommandArgs const&)
{
    return std::unexpected(std::string("get_model_info is not available yet"));
}

}
