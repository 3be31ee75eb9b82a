#pragma once

#include "framework/paths.h"

#include <expected>
#include <string>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// The engine's context for every window: website data and caches kept in the application's
// own folders. The caller owns the reference.
std::expected<WebKitWebContext*, std::string> make_web_context(PathResolver const& paths);

}
