#include "whisper_stream/whisper_stream_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult check_stream_available(framework::CommandArgs const&)
{
    return std::unexpected(std::string("check_stream_available is not available yet"));
}

framework::CommandResult start_live_stream(framework::CommandArgs const&)
{
    return std::unexpected(std::string("start_live_stream is not available yet"));
}

framework::CommandResult stop_live_stream(framework::CommandArgs const&)
{
    return std::unexpected(std::string("stop_live_stream is not available yet"));
}

}
