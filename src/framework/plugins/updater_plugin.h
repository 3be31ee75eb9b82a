#pragma once

#include "framework/plugin.h"

#include <memory>

namespace tovi::framework {

// The updater's commands for the pages: check {"headers"?, "timeout"?} answers the update
// found (with its rid) or null; download and download_and_install {"rid", "onEvent"} report
// their progress to the page's channel; install {"rid"} installs what download fetched.
std::unique_ptr<Plugin> make_updater_plugin();

}
