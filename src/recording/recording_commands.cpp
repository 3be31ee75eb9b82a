#include "recording/recording_commands.h"

// Placeholders until this module lands.
namespace tovi {

framework::CommandResult start_recording(framework::CommandArgs const&)
{
    return std::unexpected(std::string("start_recording is not available yet"));
}

framework::CommandResult stop_recording(framework::CommandArgs const&)
{
    return std::unexpected(std::string("stop_recording is not available yet"));
}

framework::CommandResult cancel_recording(framework::CommandArgs const&)
{
    return std::unexpected(std::string("cancel_recording is not available yet"));
}

framework::CommandResult discard_recording(framework::CommandArgs const&)
{
    return std::unexpected(std::string("discard_recording is not available yet"));
}

framework::CommandResult transcribe_recording(framework::CommandArgs const&)
{
    return std::unexpected(std::string("transcribe_recording is not available yet"));
}

}
