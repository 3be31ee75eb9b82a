#pragma once

#include "framework/main_thread.h"
#include "framework/tray.h"

#include <cstdint>
#include <expected>
#include <gio/gio.h>
#include <memory>
#include <string>
#include <vector>

namespace tovi::framework::desktop {

// Whether a StatusNotifierWatcher (a tray host) is on the bus.
bool status_notifier_watcher_present(GDBusConnection* connection);

// The StatusNotifierItem on `connection`, with its menu through dbusmenu, announced to the
// watcher (and again to each watcher that appears later). Main thread.
std::expected<std::unique_ptr<TrayIcon>, std::string> start_status_notifier_tray(MainThread& main_thread,
                                                                                 GDBusConnection* connection,
                                                                                 TrayIconOptions options);

// ARGB32 in network byte order, the pixmap form of the item's IconPixmap property.
std::vector<std::uint8_t> argb32_network_order(RgbaImage const& image);

}
