#pragma once

#include "framework/command.h"
#include "framework/paths.h"
#include "platform/global.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>

namespace tovi {

// A watcher process would live here on platforms with a Fn key; on this one none is ever
// started, so the record keeps its initial values.
struct FnWatcherProcess { };

struct FnWatcherState {
    std::optional<std::int64_t> last_event_time;
    std::optional<FnWatcherProcess> process;
    bool running { false };
};

extern platform::Global<FnWatcherState> FN_WATCHER_STATE;

std::expected<std::filesystem::path, std::string> fn_watcher_helper_path(framework::PathResolver const& paths);

framework::CommandResult probe_fn_watcher_permission(framework::CommandArgs const& args);
framework::CommandResult get_fn_watcher_status(framework::CommandArgs const& args);
framework::CommandResult start_fn_watcher(framework::CommandArgs const& args);
framework::CommandResult stop_fn_watcher(framework::CommandArgs const& args);

}
