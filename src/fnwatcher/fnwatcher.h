#pragma once

#include "framework/command.h"
#include "framework/paths.h"

#include <expected>
#include <filesystem>

namespace tovi {

std::expected<std::filesystem::path, std::string> fn_watcher_helper_path(framework::PathResolver const& paths);

framework::CommandResult probe_fn_watcher_permission(framework::CommandArgs const& args);
framework::CommandResult get_fn_watcher_status(framework::CommandArgs const& args);
framework::CommandResult start_fn_watcher(framework::CommandArgs const& args);
framework::CommandResult stop_fn_watcher(framework::CommandArgs const& args);

}
