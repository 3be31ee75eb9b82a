/*
 * Puts a tray icon on the session bus as a D-Bus object with a dbusmenu menu, and turns the host's
 * calls into the handlers kept by the base class. start() exports the object and its menu before
 * it asks for a bus name, so a host that hears of the item can already read it. The item's name
 * and the watcher are then reported by separate callbacks, and whichever completes the pair sends
 * the registration. After that the host pulls: a new icon or tooltip is only signalled, and its
 * value is read back through the property getter.
 */
#include "framework/desktop/status_notifier_tray.h"

#include "framework/desktop/tray_icon_base.h"
#include "framework/log.h"
#include "framework/try.h"

#include <atomic>
#include <fmt/format.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

namespace tovi::framework::desktop {

namespace {

constexpr char const* LOG_TARGET = "tovi_framework::tray";
constexpr char const* WATCHER_NAME = "org.kde.StatusNotifierWatcher";
constexpr char const* WATCHER_PATH = "/StatusNotifierWatcher";
constexpr char const* ITEM_PATH = "/StatusNotifierItem";
// The menu server exports its menu here and the Menu property sends the host here, so both must
// use the same path.
constexpr char const* MENU_PATH = "/MenuBar";

// Tray items made by this process so far: each owns a bus name of its own.
constinit std::atomic<unsigned> TRAY_ITEMS { 0 };

// GDBus checks incoming calls and property reads against this description. A property added here
// also needs a branch in property() that returns exactly the declared type: a(iiay), for example,
// is an array of width, height and bytes.
constexpr char const* ITEM_INTROSPECTION = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewAttentionIcon"/>
    <signal name="NewOverlayIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
</node>)XML";

// StatusNotifierItem: the item object and the dbusmenu menu on the session bus, announced
// to the watcher. The host draws the icon, shows the tooltip and the menu.
class StatusNotifierTray final : public TrayIconBase {
public:
    using TrayIconBase::TrayIconBase;

    ~StatusNotifierTray() override
    {
        // Ids stay 0 and pointers null until their step in start() has succeeded, so this also
        // cleans up after a start() that stopped halfway. The connection goes last because
        // unregistering the object still needs it.
        if (m_watch_id)
            g_bus_unwatch_name(m_watch_id);
        if (m_owner_id)
            g_bus_unown_name(m_owner_id);
        if (m_registration_id)
            g_dbus_connection_unregister_object(m_connection, m_registration_id);
        if (m_menu_server)
            g_object_unref(m_menu_server);
        if (m_node)
            g_dbus_node_info_unref(m_node);
        if (m_connection)
            g_object_unref(m_connection);
    }

    VoidResult start(GDBusConnection* connection)
    {
        // The tray keeps a reference of its own, since build_tray_icon drops the caller's one as
        // soon as the tray is made.
        m_connection = G_DBUS_CONNECTION(g_object_ref(connection));
        GError* error = nullptr;
        m_node = g_dbus_node_info_new_for_xml(ITEM_INTROSPECTION, &error);
        if (!m_node)
            return take_error(error);

        // The setter is null because every property in the XML is read-only.
        static GDBusInterfaceVTable const vtable { &StatusNotifierTray::on_method_call, &StatusNotifierTray::on_get_property,
                                                   nullptr, {} };
        // GDBus gets `this` as a plain pointer, without a destroy notification, so the object must
        // be unregistered before the tray goes away. A result of 0 means failure.
        m_registration_id = g_dbus_connection_register_object(m_connection, ITEM_PATH, m_node->interfaces[0], &vtable,
                                                              this, nullptr, &error);
        if (!m_registration_id)
            return take_error(error);

        build_menu();

        // fetch_add gives the count before the addition, hence the + 1: in process 4242 the first
        // item is org.kde.StatusNotifierItem-4242-1 and the second ends in -4242-2. Relaxed order
        // is enough, as only the number itself has to be unique.
        auto const item = TRAY_ITEMS.fetch_add(1, std::memory_order_relaxed) + 1;
        m_bus_name = fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), item);
        m_owner_id = g_bus_own_name_on_connection(m_connection, m_bus_name.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
                                                  &StatusNotifierTray::on_name_acquired, nullptr, this, nullptr);
        // A host that starts (or restarts) later learns of the item when its watcher appears.
        m_watch_id = g_bus_watch_name_on_connection(m_connection, WATCHER_NAME, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                                    &StatusNotifierTray::on_watcher_appeared, nullptr, this, nullptr);
        // Success means that the item is exported. The name and the watcher are reported later
        // through the main context, and a failure there no longer reaches the caller.
        return {};
    }

private:
    // Takes over `error`: the message is copied before the error is freed, so the caller must not
    // use it afterwards.
    static VoidResult take_error(GError* error)
    {
        std::string text = error ? error->message : "unknown D-Bus error";
        if (error)
            g_error_free(error);
        return std::unexpected(text);
    }

    // Builds a flat menu from m_options.menu, once per tray. An empty list still gives a root,
    // with no entries below it.
    void build_menu()
    {
        m_menu_server = dbusmenu_server_new(MENU_PATH);
        DbusmenuMenuitem* root = dbusmenu_menuitem_new();
        for (auto const& item : m_options.menu) {
            DbusmenuMenuitem* entry = dbusmenu_menuitem_new();
            dbusmenu_menuitem_property_set(entry, DBUSMENU_MENUITEM_PROP_LABEL, item.text.c_str());
            dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_ENABLED, TRUE);
            dbusmenu_menuitem_property_set_bool(entry, DBUSMENU_MENUITEM_PROP_VISIBLE, TRUE);
            // The entry carries its own copy of the id, freed along with it, which lets
            // on_item_activated tell the entries apart although they share one handler.
            g_object_set_data_full(G_OBJECT(entry), "tovi-item-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(entry, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED, G_CALLBACK(&StatusNotifierTray::on_item_activated),
                             this);
            dbusmenu_menuitem_child_append(root, entry);
            // The parent holds its own reference to the entry, so the one from its creation is
            // given up here; the root and the server are handled alike below.
            g_object_unref(entry);
        }
        dbusmenu_server_set_root(m_menu_server, root);
        g_object_unref(root);
    }

    // Once per watcher instance: the name and the watcher may each arrive first.
    void register_with_watcher()
    {
        // The owner is the watcher's unique bus name. If the watcher restarts and :1.42 becomes
        // :1.80, the names differ and the item is sent again; a repeated report of :1.42 stops
        // here.
        if (!m_name_acquired || m_watcher_owner.empty() || m_watcher_owner == m_registered_owner)
            return;
        // Noted before the reply is known, so a failed registration is not tried again with the
        // same watcher.
        m_registered_owner = m_watcher_owner;
        // The callback gets no pointer to the tray, so a reply that comes after the tray is gone
        // touches nothing of it.
        g_dbus_connection_call(m_connection, WATCHER_NAME, WATCHER_PATH, WATCHER_NAME, "RegisterStatusNotifierItem",
                               g_variant_new("(s)", m_bus_name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr,
                               &StatusNotifierTray::on_registered, nullptr);
    }

    VoidResult apply_tooltip() override
    {
        // The signal carries no text: set_tooltip has already stored it, and the host fetches it
        // through ToolTip.
        emit_signal("NewToolTip");
        return {};
    }
    VoidResult apply_icon() override
    {
        emit_signal("NewIcon");
        return {};
    }

    void emit_signal(char const* name)
    {
        GError* error = nullptr;
        // A null destination broadcasts to every listener. The null parameters suit only signals
        // without arguments, so NewStatus could not be sent this way. A failure is logged and the
        // setter still reports success.
        if (!g_dbus_connection_emit_signal(m_connection, nullptr, ITEM_PATH, "org.kde.StatusNotifierItem", name, nullptr, &error)) {
            log_warn(LOG_TARGET, "[tray] {} not sent: {}", name, error->message);
            g_error_free(error);
        }
    }

    GVariant* pixmap_variant() const
    {
        GVariantBuilder pixmaps;
        g_variant_builder_init(&pixmaps, G_VARIANT_TYPE("a(iiay)"));
        auto const& icon = m_options.icon;
        // Without an image the result is an empty array that still has the declared type.
        if (icon.width && icon.height) {
            auto bytes = argb32_network_order(icon);
            // The bytes are copied into the variant, so the vector may end with this block. The @
            // in the format below inserts the finished variant as it is.
            GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
            g_variant_builder_add(&pixmaps, "(ii@ay)", int(icon.width), int(icon.height), data);
        }
        return g_variant_builder_end(&pixmaps);
    }

    // Values are built from m_options at each read, which is how a change becomes visible after
    // its signal. The returned reference is floating and GDBus takes it over.
    GVariant* property(char const* name) const
    {
        std::string_view key(name);
        if (key == "Category")
            return g_variant_new_string("ApplicationStatus");
        if (key == "Id")
            return g_variant_new_string(m_options.id.empty() ? "tovi" : m_options.id.c_str());
        if (key == "Title")
            return g_variant_new_string("Tovi");
        if (key == "Status")
            return g_variant_new_string("Active");
        if (key == "WindowId")
            return g_variant_new_int32(0);
        if (key == "IconPixmap")
            return pixmap_variant();
        // An array without elements cannot derive its type from them, so the type is given.
        if (key == "OverlayIconPixmap" || key == "AttentionIconPixmap")
            return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
        // The fields are icon name, icon pixmaps, title and text. The tooltip is sent as the
        // title.
        if (key == "ToolTip")
            return g_variant_new("(s@a(iiay)ss)", "", g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                                 m_options.tooltip.c_str(), "");
        // Tells the host that a left click should arrive as Activate instead of just opening the
        // menu.
        if (key == "ItemIsMenu")
            return g_variant_new_boolean(FALSE);
        if (key == "Menu")
            return g_variant_new_object_path(MENU_PATH);
        if (key == "IconName" || key == "OverlayIconName" || key == "AttentionIconName" || key == "AttentionMovieName")
            return g_variant_new_string("");
        return nullptr;
    }

    static GVariant* on_get_property(GDBusConnection*, char const*, char const*, char const*, char const* name,
                                     GError** error, gpointer self)
    {
        auto* value = static_cast<StatusNotifierTray*>(self)->property(name);
        // GDBus expects an error to be set whenever the getter returns null.
        if (!value)
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
        return value;
    }

    static void on_method_call(GDBusConnection*, char const*, char const*, char const*, char const* method,
                               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data)
    {
        auto* self = static_cast<StatusNotifierTray*>(data);
        std::string_view name(method);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        gint x = 0, y = 0;
        // Only these three take two integers. Scroll has an integer and a string, which "(ii)"
        // would not fit; it matches no branch below and raises no event.
        if (name == "Activate" || name == "SecondaryActivate" || name == "ContextMenu")
            g_variant_get(parameters, "(ii)", &x, &y);
        // A host reports a finished click: the left button going up over the icon.
        if (name == "Activate")
            self->icon_event(TrayIconEventKind::Click, TrayMouseButton::Left, TrayButtonState::Up, x, y);
        else if (name == "SecondaryActivate")
            self->icon_event(TrayIconEventKind::Click, TrayMouseButton::Middle, TrayButtonState::Up, x, y);
        else if (name == "ContextMenu")
            self->icon_event(TrayIconEventKind::Click, TrayMouseButton::Right, TrayButtonState::Up, x, y);
    }

    static void on_item_activated(DbusmenuMenuitem* item, guint, gpointer data)
    {
        auto* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "tovi-item-id"));
        if (id)
            static_cast<StatusNotifierTray*>(data)->menu_chosen(id);
    }

    static void on_name_acquired(GDBusConnection*, char const*, gpointer data)
    {
        auto* self = static_cast<StatusNotifierTray*>(data);
        self->m_name_acquired = true;
        self->register_with_watcher();
    }

    static void on_watcher_appeared(GDBusConnection*, char const*, char const* owner, gpointer data)
    {
        auto* self = static_cast<StatusNotifierTray*>(data);
        // No handler follows the watcher's disappearance, so this keeps the last owner until
        // another one appears.
        self->m_watcher_owner = owner;
        self->register_with_watcher();
    }

    static void on_registered(GObject* source, GAsyncResult* result, gpointer)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
        if (reply) {
            g_variant_unref(reply);
        } else {
            // Reached by any failed call, a timeout as well as a refusal. The item stays exported
            // either way.
            log_warn(LOG_TARGET, "[tray] the status notifier watcher refused the item: {}", error->message);
            g_error_free(error);
        }
    }

    GDBusConnection* m_connection { nullptr };
    GDBusNodeInfo* m_node { nullptr };
    guint m_registration_id { 0 };
    guint m_owner_id { 0 };
    guint m_watch_id { 0 };
    bool m_name_acquired { false };
    std::string m_watcher_owner;
    // The watcher the item was last sent to; empty until the first registration.
    std::string m_registered_owner;
    std::string m_bus_name;
    DbusmenuServer* m_menu_server { nullptr };
};

}

bool status_notifier_watcher_present(GDBusConnection* connection)
{
    // The bus itself is asked, for at most 2000 ms, and the calling thread waits. A failed call
    // counts as no watcher, which makes build_tray_icon choose the XEmbed icon.
    GVariant* reply = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "NameHasOwner", g_variant_new("(s)", WATCHER_NAME),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (!reply)
        return false;
    gboolean present = FALSE;
    g_variant_get(reply, "(b)", &present);
    g_variant_unref(reply);
    return present;
}

std::expected<std::unique_ptr<TrayIcon>, std::string> start_status_notifier_tray(MainThread& main_thread,
                                                                                 GDBusConnection* connection,
                                                                                 TrayIconOptions options)
{
    // start() hands the tray's address to callbacks, so the object is on the heap first and stays
    // put when the pointer is moved to the caller.
    auto tray = std::make_unique<StatusNotifierTray>(main_thread, std::move(options));
    TRY(tray->start(connection));
    return tray;
}

std::vector<std::uint8_t> argb32_network_order(RgbaImage const& image)
{
    // The cast comes first so that the whole product is computed as size_t.
    std::vector<std::uint8_t> bytes(std::size_t(image.width) * image.height * 4);
    // Stops at the shorter buffer. A 2x1 image with only 4 bytes of data gets 8 bytes: pixel 0 is
    // copied, and pixel 1 stays zero, fully transparent.
    for (std::size_t pixel = 0; pixel * 4 + 3 < image.rgba.size() && pixel * 4 < bytes.size(); ++pixel) {
        auto const* rgba = &image.rgba[pixel * 4];
        // Alpha moves to the front: 10 20 30 FF becomes FF 10 20 30. Writing single bytes gives
        // the same order on any processor.
        bytes[pixel * 4 + 0] = rgba[3];
        bytes[pixel * 4 + 1] = rgba[0];
        bytes[pixel * 4 + 2] = rgba[1];
        bytes[pixel * 4 + 3] = rgba[2];
    }
    return bytes;
}

}
