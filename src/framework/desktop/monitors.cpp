/*
 * Picks the monitor that stands for the desktop and reports its size and scale. A missing display
 * is an error, while a display without monitors is an empty success.
 */
#include "framework/desktop/monitors.h"

namespace tovi::framework::desktop {

GdkMonitor* primary_gdk_monitor()
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    return monitor;
}

std::expected<std::optional<MonitorInfo>, std::string> primary_monitor_info()
{
    if (!gdk_display_get_default())
        return std::unexpected(std::string("no display"));
    GdkMonitor* monitor = primary_gdk_monitor();
    if (!monitor)
        return std::optional<MonitorInfo> {};
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    // GDK gives the geometry in scaled units, so a 1920x1080 geometry at scale 2 is reported as
    // 3840x2160 with scale 2.0.
    int const scale = gdk_monitor_get_scale_factor(monitor);
    return std::optional<MonitorInfo>(
        MonitorInfo { std::uint32_t(geometry.width * scale), std::uint32_t(geometry.height * scale), double(scale) });
}

}
