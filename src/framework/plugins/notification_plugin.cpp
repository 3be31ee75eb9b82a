/*
 * Shows desktop notifications through a synchronous D-Bus call and answers permission questions
 * with fixed grants. Both "notify" and "show" lead to the same handler, which reads the fields,
 * takes a reference to the session bus, sends the call and turns a failure into text for the page.
 * The calling thread is blocked meanwhile.
 */
#include "framework/plugins/notification_plugin.h"

#include "framework/plugins/plugin_commands.h"

#include <fmt/format.h>
#include <gio/gio.h>

namespace tovi::framework {

namespace {

using Json = nlohmann::ordered_json;

// A missing key and a value that is not a string both give an empty string. The caller refuses an
// empty title but sends an empty body or icon as it is.
std::string text_of(Json const& object, std::string_view key)
{
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

class NotificationPlugin final : public Plugin {
public:
    std::string_view name() const override { return "notification"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    static PluginResult notify(PluginCall const& call)
    {
        // A nested "options" object wins; otherwise the arguments themselves are read, so
        // {"title": "Done"} works too. Arguments that are no object become an empty one and fail
        // at the title check.
        Json options = call.args.is_object() && call.args.contains("options") && call.args["options"].is_object()
            ? call.args["options"]
            : (call.args.is_object() ? call.args : Json::object());
        auto title = text_of(options, "title");
        if (title.empty())
            return std::unexpected(std::string("a notification needs a title"));
        auto body = text_of(options, "body");
        auto icon = text_of(options, "icon");
        auto const& product = call.app.context().config.product_name;

        GError* error = nullptr;
        // GIO shares one session connection across the process; the unref below gives back just
        // this call's reference.
        GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!bus) {
            std::string text = error ? error->message : "no session bus";
            g_clear_error(&error);
            return std::unexpected(fmt::format("the notification could not be shown: {}", text));
        }
        // Notify's signature demands actions and hints even when there are none. g_variant_new
        // consumes both builders, so they need no clearing afterwards.
        GVariantBuilder actions;
        g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
        GVariantBuilder hints;
        g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
        // The 0 means that no earlier notification is replaced, and -1 leaves the display time to
        // the notification server. The reply is awaited for at most 10000 ms.
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
            "Notify",
            g_variant_new("(susssasa{sv}i)", product.empty() ? "Tovi" : product.c_str(), 0u, icon.c_str(), title.c_str(),
                          body.c_str(), &actions, &hints, -1),
            G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        g_object_unref(bus);
        if (!reply) {
            std::string text = error ? error->message : "unknown error";
            g_clear_error(&error);
            return std::unexpected(fmt::format("the notification could not be shown: {}", text));
        }
        guint32 id = 0;
        g_variant_get(reply, "(u)", &id);
        g_variant_unref(reply);
        return Json(nullptr);
    }

    static PluginResult granted(PluginCall const&) { return Json("granted"); }

    PluginCommands const m_commands {
        { "notify", notify },
        { "show", notify },
        { "is_permission_granted", [](PluginCall const&) { return Json(true); } },
        { "request_permission", granted },
        { "permission_state", granted },
        { "check_permissions", [](PluginCall const&) { return Json { { "display", "granted" } }; } },
    };
};

}

std::unique_ptr<Plugin> make_notification_plugin() { return std::make_unique<NotificationPlugin>(); }

}
