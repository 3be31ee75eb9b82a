#include "fnwatcher/fnwatcher.h"

#include "framework/try.h"
#include "permissions/permissions.h"
#include "platform/global.h"

#include <cstdint>
#include <fmt/format.h>
#include <optional>

namespace tovi {

namespace {

// A watcher process would live here on platforms with a Fn key; on this one none is ever
// started, so the record keeps its initial values.
struct FnWatcherProcess { };

struct FnWatcherState {
    std::optional<std::int64_t> last_event_time;
    std::optional<FnWatcherProcess> process;
    bool running { false };
};

// constinit demands compile-time initialisation, so no other static initialiser can run before
// this is ready.
constinit platform::Global<FnWatcherState> FN_WATCHER_STATE;

}

// Only builds the path, ending in resources/swift/FnWatcher-x64; whether the file exists is left
// to the caller.
std::expected<std::filesystem::path, std::string> fn_watcher_helper_path(framework::PathResolver const& paths)
{
    auto resources = TRY(paths.resource_dir());
    return resources / "resources" / "swift" / fmt::format("FnWatcher-{}", "x64");
}

framework::CommandResult probe_fn_watcher_permission(framework::CommandArgs const&)
{
    return to_json(PermissionStatus { "not-applicable", "input-monitoring", std::nullopt, std::nullopt });
}

framework::CommandResult get_fn_watcher_status(framework::CommandArgs const& args)
{
    auto locked = TRY(FN_WATCHER_STATE.lock());
    auto const& state = *locked;
    auto path = TRY(fn_watcher_helper_path(args.app().paths()));
    std::error_code ignored;
    // The error_code overload does not throw on a file system error; such an error simply reads as
    // unavailable.
    bool const available = std::filesystem::exists(path, ignored);
    nlohmann::ordered_json status;
    status["running"] = state.running;
    status["available"] = available;
    status["last_event_time"] = state.last_event_time ? nlohmann::ordered_json(*state.last_event_time) : nullptr;
    return status;
}

framework::CommandResult start_fn_watcher(framework::CommandArgs const&)
{
    return std::unexpected(std::string("FnWatcher is only available on macOS"));
}

// Can be called repeatedly: when nothing is running it changes nothing and still returns null as
// success.
framework::CommandResult stop_fn_watcher(framework::CommandArgs const&)
{
    auto locked = TRY(FN_WATCHER_STATE.lock());
    auto& state = *locked;
    // No watcher process is ever started here, so there is none to end.
    if (state.running) {
        state.running = false;
        state.process.reset();
    }
    return nullptr;
}

}
