/*
 * Adapts the recording functions to the command interface: arguments are read from CommandArgs,
 * TRY passes a failure straight back to the caller, and success is returned as JSON, null where
 * there is no result to give.
 */
#include "recording/recording_commands.h"

#include "framework/try.h"
#include "recording/recording_state.h"

namespace tovi {

framework::CommandResult start_recording(framework::CommandArgs const& args)
{
    auto id = TRY(args.required_string("id"));
    // The three arguments select the overload that does the work, not this handler, which takes
    // only CommandArgs.
    TRY(start_recording(args.app(), id, std::string(args.window_label())));
    return nlohmann::ordered_json(nullptr);
}

framework::CommandResult stop_recording(framework::CommandArgs const&)
{
    auto id = TRY(stop_recording());
    return nlohmann::ordered_json(id);
}

framework::CommandResult cancel_recording(framework::CommandArgs const&)
{
    TRY(cancel_recording());
    return nlohmann::ordered_json(nullptr);
}

framework::CommandResult discard_recording(framework::CommandArgs const& args)
{
    auto id = TRY(args.required_string("id"));
    TRY(discard_recording(id));
    return nlohmann::ordered_json(nullptr);
}

framework::CommandResult transcribe_recording(framework::CommandArgs const& args)
{
    auto id = TRY(args.required_string("id"));
    auto result = TRY(transcribe_recording(id));
    return to_json(result);
}

}
