/*
 * Runs the paste routine as a command and turns its outcome into the command's answer. Input
 * services are borrowed from the application context for one paste and handed back afterwards,
 * whether the paste succeeded or not.
 */
#include "paste/paste_commands.h"

#include "framework/runtime.h"
#include "paste/paste.h"

#include <fmt/format.h>

namespace tovi {

framework::CommandResult simulate_paste(framework::CommandArgs const& args)
{
    auto source = args.app().context().services.input_services;
    // The modifier wait sleeps, so the routine runs on the blocking pool, never on a worker.
    auto job = framework::Runtime::instance().spawn_blocking([source]() -> std::expected<void, std::string> {
        // A missing source and a source that yields nothing end in the same error.
        auto input = source ? source->take() : nullptr;
        if (!input)
            return std::unexpected(std::string("cannot open the display to send the paste keys"));
        auto result = send_paste_shortcut(*input);
        source->give_back(std::move(input));
        return result;
    });
    // Two layers come back: the outer one tells whether the job itself ran, the inner one whether
    // the paste worked.
    auto outcome = job.get();
    if (!outcome)
        return std::unexpected(fmt::format("Paste task failed: {}", outcome.error()));
    if (!*outcome)
        return std::unexpected(outcome->error());
    return nullptr;
}

}
