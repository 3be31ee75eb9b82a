/*
 * Tracks whether the desktop is dark from two sources: the settings portal over D-Bus and GTK's
 * own settings. start() records a baseline, connects to both and asks the portal for its current
 * value. The portal callbacks store what they receive in m_portal_scheme, while the GTK one stores
 * nothing; all of them end in announce(), which works the answer out again through prefers_dark()
 * and calls back only if it differs from m_last_dark. The destructor undoes the connections,
 * because each holds a raw pointer to the watcher.
 */
#include "framework/desktop/theme_watcher.h"

#include <gtk/gtk.h>
#include <string>
#include <string_view>

namespace tovi::framework::desktop {

namespace {

constexpr char const* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr char const* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr char const* PORTAL_SETTINGS = "org.freedesktop.portal.Settings";
constexpr char const* APPEARANCE_NAMESPACE = "org.freedesktop.appearance";
constexpr char const* COLOR_SCHEME_KEY = "color-scheme";

// Takes the value, which the portal may wrap in variants more than once.
std::optional<std::uint32_t> color_scheme_value(GVariant* value)
{
    // Each turn takes a reference to the inner value before dropping the outer one, which may be
    // its last holder. A uint32 1 inside two variants takes two turns; a value of another type
    // ends as nullopt.
    while (value && g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
        GVariant* inner = g_variant_get_variant(value);
        g_variant_unref(value);
        value = inner;
    }
    std::optional<std::uint32_t> scheme;
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32))
        scheme = g_variant_get_uint32(value);
    if (value)
        g_variant_unref(value);
    return scheme;
}

bool gtk_prefers_dark_theme()
{
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings)
        return false;
    gboolean prefer_dark = FALSE;
    gchar* theme_name = nullptr;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &theme_name, nullptr);
    std::string const name = theme_name ? theme_name : "";
    g_free(theme_name);
    // The theme name counts as well as the preference: "Adwaita-dark" is dark with the preference
    // off. Only endings match, so "dark-blue" is not.
    return prefer_dark || name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("-Dark");
}

}

ThemeWatcher::ThemeWatcher(std::function<void(bool dark)> changed)
    : m_changed(std::move(changed))
{
}

ThemeWatcher::~ThemeWatcher()
{
    // Both GTK handlers were connected with `this` as data, so one call removes them.
    if (GtkSettings* settings = gtk_settings_get_default())
        g_signal_handlers_disconnect_by_data(settings, this);
    if (m_portal_read) {
        g_cancellable_cancel(m_portal_read);
        g_object_unref(m_portal_read);
    }
    if (m_session_bus) {
        if (m_portal_subscription)
            g_dbus_connection_signal_unsubscribe(m_session_bus, m_portal_subscription);
        g_object_unref(m_session_bus);
    }
}

void ThemeWatcher::start()
{
    // No portal answer is in yet, so this baseline is GTK's. If GTK says light and the portal then
    // answers 1, announce() reports dark.
    m_last_dark = prefers_dark();
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme",
                         G_CALLBACK(&ThemeWatcher::on_gtk_theme_changed), this);
        g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&ThemeWatcher::on_gtk_theme_changed), this);
    }
    m_session_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!m_session_bus)
        return;
    // Subscribed before the read below is sent, so a change made in between is not missed.
    m_portal_subscription = g_dbus_connection_signal_subscribe(
        m_session_bus, PORTAL_NAME, PORTAL_SETTINGS, "SettingChanged", PORTAL_PATH, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        &ThemeWatcher::on_portal_setting_changed, this, nullptr);
    m_portal_read = g_cancellable_new();
    // Asynchronous, so start() does not wait for the reply. The portal is not launched for it, and
    // after 1000 ms without an answer the call fails and GTK's answer stands.
    g_dbus_connection_call(m_session_bus, PORTAL_NAME, PORTAL_PATH, PORTAL_SETTINGS, "Read",
                           g_variant_new("(ss)", APPEARANCE_NAMESPACE, COLOR_SCHEME_KEY), G_VARIANT_TYPE("(v)"),
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, m_portal_read, &ThemeWatcher::on_portal_read, this);
}

bool ThemeWatcher::prefers_dark() const
{
    // An empty optional equals neither number, so no answer, 0 and unknown values all fall through
    // to GTK.
    if (m_portal_scheme == 1u)
        return true;
    if (m_portal_scheme == 2u)
        return false;
    return gtk_prefers_dark_theme();
}

// A cancelled read (the watcher is gone) ends in an error, so `data` is only used while it lives.
void ThemeWatcher::on_portal_read(GObject* source, GAsyncResult* result, gpointer data)
{
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
    if (!reply)
        return;
    auto* self = static_cast<ThemeWatcher*>(data);
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    g_variant_unref(reply);
    self->m_portal_scheme = color_scheme_value(value);
    self->announce();
}

void ThemeWatcher::on_portal_setting_changed(GDBusConnection*, char const*, char const*, char const*, char const*,
                                             GVariant* parameters, gpointer data)
{
    auto* self = static_cast<ThemeWatcher*>(data);
    char const* name_space = nullptr;
    char const* key = nullptr;
    GVariant* value = nullptr;
    // The two strings are borrowed from `parameters`, but `value` is a new reference:
    // color_scheme_value() releases it in one branch, the other must do so itself.
    g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
    if (std::string_view(name_space) == APPEARANCE_NAMESPACE && std::string_view(key) == COLOR_SCHEME_KEY) {
        self->m_portal_scheme = color_scheme_value(value);
        self->announce();
    } else if (value) {
        g_variant_unref(value);
    }
}

void ThemeWatcher::on_gtk_theme_changed(GObject*, GParamSpec*, gpointer data)
{
    static_cast<ThemeWatcher*>(data)->announce();
}

void ThemeWatcher::announce()
{
    bool const dark = prefers_dark();
    if (dark == m_last_dark)
        return;
    // Stored before the callback runs, so an announce() made from within it compares with the new
    // state.
    m_last_dark = dark;
    if (m_changed)
        m_changed(dark);
}

}
