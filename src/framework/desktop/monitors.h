#pragma once

#include "framework/app.h"

#include <expected>
#include <gdk/gdk.h>
#include <optional>
#include <string>

namespace tovi::framework::desktop {

// The monitor that window positions count from: the primary one, or the first where the
// display names none (a bare X server). Null without a display. Main thread.
GdkMonitor* primary_gdk_monitor();

// The primary monitor's size in physical pixels and its scale; nothing when the display has
// no monitor. Main thread.
std::expected<std::optional<MonitorInfo>, std::string> primary_monitor_info();

}
