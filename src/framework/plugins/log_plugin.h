#pragma once

#include "framework/log.h"
#include "framework/paths.h"
#include "framework/plugin.h"

#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

namespace tovi::framework {

// Opens the process-wide log file "tovi.log" in the application's log folder, creating the
// folder with its parents. Idempotent: later calls keep the file that is open.
VoidResult open_application_log(PathResolver const& paths);

// The record a page's "log" call asks for: target "webview" (or "webview::" + location),
// level 1..5 (trace, debug, info, warn, error) and the message.
struct PageLogRecord {
    std::string target;
    LogLevel level;
    std::string message;
};
std::expected<PageLogRecord, std::string> read_page_log_record(nlohmann::ordered_json const& args);

std::unique_ptr<Plugin> make_log_plugin();

}
