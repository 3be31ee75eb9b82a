#include "paste/paste_commands.h"

#include "framework/runtime.h"
#include "paste/paste.h"

#include <fmt/format.h>
#include <mutex>
#include <vector>

namespace tovi {

namespace {

std::mutex g_factory_mutex;
InputServicesFactory g_factory;
// Display connections left by earlier pastes. Opening one costs more than the whole paste,
// so each is reused; a paste takes one to itself, and two pastes at once simply use two.
// Never destroyed, so nothing of this runs at exit.
auto& g_idle_connections = *new std::vector<std::unique_ptr<platform::InputServices>>;

std::unique_ptr<platform::InputServices> take_input_services()
{
    InputServicesFactory factory;
    {
        std::lock_guard lock(g_factory_mutex);
        factory = g_factory;
        if (!factory && !g_idle_connections.empty()) {
            auto input = std::move(g_idle_connections.back());
            g_idle_connections.pop_back();
            return input;
        }
    }
    if (factory)
        return factory();
    return platform::open_system_input_services(
        [](std::function<void()> const& job) { framework::Runtime::instance().run_on_main(job); });
}

void give_back(std::unique_ptr<platform::InputServices> input)
{
    std::lock_guard lock(g_factory_mutex);
    if (!g_factory)
        g_idle_connections.push_back(std::move(input));
}

}

void set_input_services_factory(InputServicesFactory factory)
{
    std::lock_guard lock(g_factory_mutex);
    g_factory = std::move(factory);
    g_idle_connections.clear();
}

framework::CommandResult simulate_paste(framework::CommandArgs const&)
{
    // The modifier wait sleeps, so the routine runs on the blocking pool, never on a worker.
    auto job = framework::Runtime::instance().spawn_blocking([]() -> std::expected<void, std::string> {
        auto input = take_input_services();
        if (!input)
            return std::unexpected(std::string("cannot open the display to send the paste keys"));
        auto result = send_paste_shortcut(*input);
        give_back(std::move(input));
        return result;
    });
    auto outcome = job.get();
    if (!outcome)
        return std::unexpected(fmt::format("Paste task failed: {}", outcome.error()));
    if (!*outcome)
        return std::unexpected(outcome->error());
    return nullptr;
}

}
