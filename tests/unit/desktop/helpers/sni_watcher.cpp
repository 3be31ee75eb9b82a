// A StatusNotifierWatcher for the tests: owns the watcher's name on the session bus,
// accepts items and prints one line per event on standard output ("ready", then
// "registered SERVICE SENDER").
#include <gio/gio.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// GDBus checks incoming calls against this description before it calls the handlers, so they see
// only the methods and properties declared here, with arguments of the declared types.
constexpr char const* INTROSPECTION = R"XML(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
  </interface>
</node>)XML";

// Filled by on_method and read by on_property, both run by the main loop. Entries are never
// removed, and a service that registers twice is listed twice.
std::vector<std::string> g_items;
// Must be set before the bus name is requested, because on_bus takes the interface from it.
GDBusNodeInfo* g_node = nullptr;

void on_method(GDBusConnection* connection, char const* sender, char const*, char const*, char const* method,
               GVariant* parameters, GDBusMethodInvocation* invocation, gpointer)
{
    if (std::string(method) == "RegisterStatusNotifierItem") {
        char const* service = nullptr;
        // "&s" borrows the string from parameters, so it is not freed here; g_items keeps its own
        // copy.
        g_variant_get(parameters, "(&s)", &service);
        g_items.emplace_back(service);
        std::printf("registered %s %s\n", service, sender);
        // Output to a pipe is buffered in blocks. Without the flush a test waiting for this line
        // would not see it in time.
        std::fflush(stdout);
        // The null destination makes this a broadcast to every listener on the bus.
        g_dbus_connection_emit_signal(connection, nullptr, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher",
                                      "StatusNotifierItemRegistered", g_variant_new("(s)", service), nullptr);
    }
    // A host registration comes straight here. Each call needs an answer, or its sender waits
    // until it times out; null stands for an empty reply.
    g_dbus_method_invocation_return_value(invocation, nullptr);
}

GVariant* on_property(GDBusConnection*, char const*, char const*, char const*, char const* name, GError**, gpointer)
{
    std::string property(name);
    if (property == "IsStatusNotifierHostRegistered")
        return g_variant_new_boolean(TRUE);
    if (property == "ProtocolVersion")
        return g_variant_new_int32(0);
    // Only RegisteredStatusNotifierItems is left at this point. With no items the builder still
    // yields a valid empty array, since its type is given up front.
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (auto const& item : g_items)
        g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
}

// Runs once the bus is connected but before the name is owned, so the object already answers when
// clients see the name appear.
void on_bus(GDBusConnection* connection, char const*, gpointer)
{
    static GDBusInterfaceVTable const vtable { on_method, on_property, nullptr, {} };
    g_dbus_connection_register_object(connection, "/StatusNotifierWatcher", g_node->interfaces[0], &vtable, nullptr,
                                      nullptr, nullptr);
}

void on_name(GDBusConnection*, char const*, gpointer)
{
    std::printf("ready\n");
    std::fflush(stdout);
}

// Also called when no connection to the bus could be made or another process holds the name.
// Exiting with 1 ends the helper instead of leaving it without the name.
void on_lost(GDBusConnection*, char const*, gpointer)
{
    std::printf("lost\n");
    std::fflush(stdout);
    std::exit(1);
}

}

int main()
{
    g_node = g_dbus_node_info_new_for_xml(INTROSPECTION, nullptr);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, on_bus, on_name,
                   on_lost, nullptr, nullptr);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
}
