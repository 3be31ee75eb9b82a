/*
 * Checks that the notification plugin's calls really arrive at a notification service, using a bus
 * and a service that the test runs itself. PrivateBus starts the daemon and yields its address,
 * which goes into the environment for the plugin and directly to NotificationServer. The server
 * answers on its own thread and stores each call under a mutex, and the test reads a copy. The
 * order matters: the address is set before the session connection is made, and the server starts
 * only after the case without one has been tried.
 */
#include "framework/plugins/notification_plugin.h"
#include "plugin_fixture.h"

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;

// A session bus of the test's own, started with dbus-daemon and stopped by its process id.
class PrivateBus {
public:
    // The fork option sends the daemon to the background, so the pipe ends while the bus keeps
    // running. Its output is read as the address on the first line and the process id on the
    // second. If the start fails, the address stays empty, which the test checks before going on.
    PrivateBus()
    {
        std::FILE* output = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        if (!output)
            return;
        char line[512] = {};
        if (std::fgets(line, sizeof line, output))
            m_address = std::string(line).substr(0, std::string(line).find('\n'));
        if (std::fgets(line, sizeof line, output))
            m_pid = std::atoi(line);
        ::pclose(output);
    }
    ~PrivateBus()
    {
        // The id stays 0 when no daemon was started, and kill with 0 would signal the test's own
        // process group.
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    std::string const& address() const { return m_address; }

private:
    std::string m_address;
    pid_t m_pid { 0 };
};

// Owns org.freedesktop.Notifications on the bus and records each Notify call.
class NotificationServer {
public:
    struct Received {
        std::string app_name;
        std::string summary;
        std::string body;
    };

    // Starts the service thread and blocks until serve() has returned, so the bus name has been
    // asked for by the time the constructor ends.
    explicit NotificationServer(std::string const& address)
    {
        std::mutex ready_mutex;
        std::condition_variable ready;
        bool started = false;
        m_thread = std::thread([&, address] {
            m_context = g_main_context_new();
            // GDBus delivers calls on an object to the context that was the thread's default when
            // the object was registered. Pushing this context before serve() makes on_call run on
            // this thread's loop.
            g_main_context_push_thread_default(m_context);
            m_loop = g_main_loop_new(m_context, FALSE);
            serve(address);
            {
                std::lock_guard lock(ready_mutex);
                started = true;
            }
            // The start is reported before the loop runs. A call that arrives in between waits in
            // the context and is handled once the loop is running.
            ready.notify_one();
            g_main_loop_run(m_loop);
            if (m_connection)
                g_object_unref(m_connection);
            g_main_context_pop_thread_default(m_context);
        });
        std::unique_lock lock(ready_mutex);
        ready.wait(lock, [&] { return started; });
    }

    ~NotificationServer()
    {
        // Quitting makes the loop return, and the join waits until the thread has finished with
        // the loop and context. Only then can both be released.
        g_main_loop_quit(m_loop);
        m_thread.join();
        g_main_loop_unref(m_loop);
        g_main_context_unref(m_context);
    }

    // Returns a copy taken under the lock, since on_call may add entries from the service thread
    // at the same time.
    std::vector<Received> received()
    {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Registers the object before asking for the name, so a client that finds the name owned also
    // finds the object behind it. If the connection fails, nothing is registered and the name
    // stays without an owner.
    void serve(std::string const& address)
    {
        // Opens a connection separate from the process's shared one, so the service and the plugin
        // are two distinct peers on the bus although they live in one process.
        m_connection = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (!m_connection)
            return;
        // GDBus checks incoming arguments against this description and rejects a call whose types
        // differ before it reaches on_call, so it must agree with the format string there.
        static constexpr char const* XML = "<node><interface name='org.freedesktop.Notifications'>"
                                           "<method name='Notify'><arg type='s' direction='in'/><arg type='u' direction='in'/>"
                                           "<arg type='s' direction='in'/><arg type='s' direction='in'/><arg type='s' direction='in'/>"
                                           "<arg type='as' direction='in'/><arg type='a{sv}' direction='in'/>"
                                           "<arg type='i' direction='in'/><arg type='u' direction='out'/></method>"
                                           "</interface></node>";
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(XML, nullptr);
        static GDBusInterfaceVTable const VTABLE { &NotificationServer::on_call, nullptr, nullptr, {} };
        g_dbus_connection_register_object(m_connection, "/org/freedesktop/Notifications", node->interfaces[0], &VTABLE,
                                          this, nullptr, nullptr);
        // The registration keeps its own reference to the interface description, so the parsed
        // node can be released here.
        g_dbus_node_info_unref(node);
        GVariant* reply = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                      "org.freedesktop.DBus", "RequestName",
                                                      g_variant_new("(su)", "org.freedesktop.Notifications", 0u),
                                                      nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply)
            g_variant_unref(reply);
    }

    static void on_call(GDBusConnection*, char const*, char const*, char const*, char const*, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer user)
    {
        auto* self = static_cast<NotificationServer*>(user);
        char const* app_name = nullptr;
        char const* summary = nullptr;
        char const* body = nullptr;
        // The & forms borrow pointers into the parameters instead of copying, and a null skips its
        // argument. The strings are copied into Received while the parameters are still alive.
        g_variant_get(parameters, "(&su&s&s&s@as@a{sv}i)", &app_name, nullptr, nullptr, &summary, &body, nullptr, nullptr,
                      nullptr);
        {
            std::lock_guard lock(self->m_mutex);
            // Stored before the reply is sent, so a caller that waits for the reply will find its
            // call in received().
            self->m_received.push_back({ app_name, summary, body });
        }
        // The reply has to be one unsigned number, as the description declares. Its value is
        // arbitrary here.
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
    }

    std::thread m_thread;
    GMainContext* m_context { nullptr };
    GMainLoop* m_loop { nullptr };
    GDBusConnection* m_connection { nullptr };
    std::mutex m_mutex;
    std::vector<Received> m_received;
};

TEST(NotificationPlugin, NotifyReachesTheSessionBusServer)
{
    // Declared first so that it is destroyed last, after the server and the plugin that use the
    // bus.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    // The plugin uses the process's shared session connection, which by default ends the
    // process when its bus goes away; this bus ends with the test.
    GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    ASSERT_NE(session, nullptr);
    g_dbus_connection_set_exit_on_close(session, FALSE);
    g_object_unref(session);
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_notification_plugin();

    auto nobody = app.call(*plugin, "notify", { { "options", { { "title", "Saved" } } } });
    ASSERT_FALSE(nobody.has_value()) << "no server owns the name yet";
    EXPECT_TRUE(nobody.error().starts_with("the notification could not be shown: ")) << nobody.error();

    NotificationServer server(bus.address());
    auto shown = app.call(*plugin, "notify", { { "options", { { "title", "Saved" }, { "body", "3 transcriptions" } } } });
    ASSERT_TRUE(shown.has_value()) << shown.error();
    // This command takes the title at the top level, while notify takes it inside options.
    ASSERT_TRUE(app.call(*plugin, "show", { { "title", "Flat" } }).has_value());
    auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].app_name, "Tovi");
    EXPECT_EQ(received[0].summary, "Saved");
    EXPECT_EQ(received[0].body, "3 transcriptions");
    EXPECT_EQ(received[1].summary, "Flat");

    EXPECT_EQ(*app.call(*plugin, "is_permission_granted"), Json(true));
    EXPECT_EQ(*app.call(*plugin, "request_permission"), Json("granted"));
    EXPECT_FALSE(app.call(*plugin, "create_channel", { { "id", "x" } }).has_value());
    // A title is required even when there is a body.
    EXPECT_FALSE(app.call(*plugin, "notify", { { "options", { { "body", "no title" } } } }).has_value());
}

}
