#pragma once

#include "framework/main_thread.h"
#include "framework/tray.h"

#include <expected>
#include <memory>
#include <string>

namespace tovi::framework::desktop {

// The XEmbed system-tray icon (GtkStatusIcon) for desktops without a StatusNotifierWatcher:
// the icon, its tooltip and a menu on the right button. Main thread.
std::expected<std::unique_ptr<TrayIcon>, std::string> start_xembed_tray(MainThread& main_thread, TrayIconOptions options);

}
