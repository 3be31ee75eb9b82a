#pragma once

#include "framework/tray.h"

namespace tovi::framework::desktop {

// Builds the notification-area icon on the main thread: a StatusNotifierItem on the session
// bus (menu through dbusmenu) when a StatusNotifierWatcher is there, otherwise an XEmbed
// icon for the older system trays.
std::expected<std::unique_ptr<TrayIcon>, std::string> build_tray_icon(AppHandle& app, TrayIconOptions options);

}
