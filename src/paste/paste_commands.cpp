#include "paste/paste_commands.h"

#include "framework/runtime.h"
#include "paste/paste.h"

#include <fmt/format.h>
#include <mutex>

namespace tovi {

namespace {

std::mutex g_factory_mutex;
InputServicesFactory g_factory;

std::unique_ptr<platform::InputServices> make_input_services()
{
    InputServicesFactory factory;
    {
        std::lock_guard lock(g_factory_mutex);
        factory = g_factory;
    }
    return factory ? factory() : platform::open_system_input_services();
}

}

void set_input_services_factory(InputServicesFactory factory)
{
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
}

framework::CommandResult simulate_paste(framework::CommandArgs const&)
{
    // The modifier wait sleeps, so the routine runs on the blocking pool, never on a worker.
    auto job = framework::Runtime::instance().spawn_blocking([]() -> std::expected<void, std::string> {
        auto input = make_input_services();
        if (!input)
            return std::unexpected(std::string("cannot open the display to send the paste keys"));
        return send_paste_shortcut(*input);
    });
    auto outcome = job.get();
    if (!outcome)
        return std::unexpected(fmt::format("Paste task failed: {}", outcome.error()));
    if (!*outcome)
        return std::unexpected(outcome->error());
    return nullptr;
}

}
