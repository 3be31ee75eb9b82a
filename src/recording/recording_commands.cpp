#include "recording/recording_commands.h"

#include "recording/recording_state.h"

namespace tovi {

framework::CommandResult start_recording(framework::CommandArgs const& args)
{
    auto id = args.required_string("id");
    if (!id)
        return std::unexpected(id.error());
    auto started = start_recording(args.app(), *id, std::string(args.window_label()));
    if (!started)
        return std::unexpected(started.error());
    return nlohmann::ordered_json(nullptr);
}

framework::CommandResult stop_recording(framework::CommandArgs const&)
{
    auto id = stop_recording();
    if (!id)
        return std::unexpected(id.error());
    return nlohmann::ordered_json(*id);
}

framework::CommandResult cancel_recording(framework::CommandArgs const&)
{
    auto cancelled = cancel_recording();
    if (!cancelled)
        return std::unexpected(cancelled.error());
    return nlohmann::ordered_json(nullptr);
}

framework::CommandResult discard_recording(framework::CommandArgs const& args)
{
    auto id = args.required_string("id");
    if (!id)
        return std::unexpected(id.error());
    auto discarded = discard_recording(*id);
    if (!discarded)
        return std::unexpected(discarded.error());
    return nlohmann::ordered_json(nullptr);
}

framework::CommandResult transcribe_recording(framework::CommandArgs const& args)
{
    auto id = args.required_string("id");
    if (!id)
        return std::unexpected(id.error());
    auto result = transcribe_recording(*id);
    if (!result)
        return std::unexpected(result.error());
    return to_json(*result);
}

}
