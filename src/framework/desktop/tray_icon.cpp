/*
 * Chooses the kind of tray icon once, when it is built, and hands the result of the main-thread
 * call back to the caller.
 */
#include "framework/desktop/tray_icon.h"

#include "framework/desktop/status_notifier_tray.h"
#include "framework/desktop/xembed_tray.h"

#include <gio/gio.h>

namespace tovi::framework::desktop {

std::expected<std::unique_ptr<TrayIcon>, std::string> build_tray_icon(AppHandle& app, TrayIconOptions options)
{
    auto& main_thread = app.main_thread();
    return main_thread.run([&]() -> std::expected<std::unique_ptr<TrayIcon>, std::string> {
        // Having no session bus is no error here; it leads to the XEmbed icon.
        GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (connection && status_notifier_watcher_present(connection)) {
            // A failure from here on is returned as it is, without trying XEmbed.
            auto tray = start_status_notifier_tray(main_thread, connection, std::move(options));
            g_object_unref(connection);
            return tray;
        }
        if (connection)
            g_object_unref(connection);
        return start_xembed_tray(main_thread, std::move(options));
    });
}

}
