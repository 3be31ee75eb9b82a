#pragma once

#include <cstdint>
#include <functional>
#include <gio/gio.h>
#include <optional>

namespace tovi::framework::desktop {

// Follows the desktop's colour scheme: the settings portal's answer wins where it gives one;
// GTK's dark-theme preference and theme name decide otherwise. Main thread only.
class ThemeWatcher {
public:
    // `changed` hears each change from light to dark or back, with whether it is dark now.
    explicit ThemeWatcher(std::function<void(bool dark)> changed);
    ~ThemeWatcher();
    ThemeWatcher(ThemeWatcher const&) = delete;
    ThemeWatcher& operator=(ThemeWatcher const&) = delete;

    // Reads the scheme and starts following it.
    void start();
    bool prefers_dark() const;

private:
    static void on_portal_read(GObject* source, GAsyncResult* result, gpointer data);
    static void on_portal_setting_changed(GDBusConnection*, char const*, char const*, char const*, char const*,
                                          GVariant* parameters, gpointer data);
    static void on_gtk_theme_changed(GObject*, GParamSpec*, gpointer data);
    void announce();

    std::function<void(bool dark)> m_changed;
    GDBusConnection* m_session_bus { nullptr };
    guint m_portal_subscription { 0 };
    GCancellable* m_portal_read { nullptr };
    // color-scheme: 0 no preference, 1 prefer dark, 2 prefer light.
    std::optional<std::uint32_t> m_portal_scheme;
    bool m_last_dark { false };
};

}
