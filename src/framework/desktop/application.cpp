#include "framework/desktop/application.h"

#include "framework/acl.h"
#include "framework/asset_server.h"
#include "framework/bridge_message.h"
#include "framework/desktop/automation.h"
#include "framework/desktop/byte_transfers.h"
#include "framework/desktop/drag_region.h"
#include "framework/desktop/embedded_scripts.h"
#include "framework/desktop/main_executor.h"
#include "framework/desktop/monitors.h"
#include "framework/desktop/page_scripts.h"
#include "framework/desktop/pending_reply.h"
#include "framework/desktop/plugin_table.h"
#include "framework/desktop/rgba_pixbuf.h"
#include "framework/desktop/scheme_server.h"
#include "framework/desktop/theme_watcher.h"
#include "framework/desktop/transparent_window.h"
#include "framework/desktop/web_context.h"
#include "framework/desktop/window_builder.h"
#include "framework/desktop/window_queries.h"
#include "framework/desktop/window_set.h"
#include "framework/desktop/window_state.h"
#include "framework/log.h"
#include "framework/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <map>
#include <utility>
#include <vector>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

namespace {

constexpr std::string_view TARGET = "tovi::framework";
constexpr char const* MESSAGE_HANDLER = "tovi";

// Every page hears when the desktop turns dark or light.
constexpr char const* THEME_CHANGED_EVENT = "tovi://theme-changed";

using Json = nlohmann::ordered_json;

class DesktopApp;

// What a message handler needs to know about the view it serves.
struct ViewBinding {
    DesktopApp* app;
    std::string label;
    WebKitWebView* view;
};

// The page's request for the next part; bridge.js sends it.
constexpr std::string_view BYTES_PART_COMMAND = "__tovi_bytes_part";
// The page's request for the bytes of one embedded file; bridge.js sends it.
constexpr std::string_view ASSET_COMMAND = "__tovi_asset";

struct PluginKey {
    std::string plugin;
    std::string command;
};

// "plugin:NAME|COMMAND" split at its first bar.
std::optional<PluginKey> parse_plugin_key(std::string_view key)
{
    constexpr std::string_view PREFIX = "plugin:";
    if (!key.starts_with(PREFIX))
        return std::nullopt;
    key.remove_prefix(PREFIX.size());
    auto const bar = key.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return PluginKey { std::string(key.substr(0, bar)), std::string(key.substr(bar + 1)) };
}

class DesktopApp final : public AppHandle {
public:
    DesktopApp(ApplicationContext context, PluginList plugins, CommandHook invoke_handler, PageLostHook page_lost,
               RunOptions options)
        : m_context(std::move(context))
        , m_paths(m_context.config.identifier)
        , m_plugins(std::move(plugins))
        , m_invoke_handler(std::move(invoke_handler))
        , m_page_lost(std::move(page_lost))
        , m_options(options)
    {
    }

    ~DesktopApp() override
    {
        Runtime::set_main_executor(nullptr);
    }

    VoidResult build()
    {
        Runtime::set_main_executor(&m_executor);
        m_loop = g_main_loop_new(g_main_context_default(), FALSE);
        if (auto result = m_plugins.set_up(*this); !result)
            return result;
        if (auto result = prepare_web_context(); !result)
            return result;
        for (auto const& definition : m_context.config.windows)
            open_window(definition);
        m_theme.start();
        return {};
    }

    int run_loop()
    {
        if (!m_exit_requested)
            g_main_loop_run(m_loop);
        return m_exit_code;
    }

    // ---- AppHandle -----------------------------------------------------------------------

    bool has_window(std::string_view label) override
    {
        return Runtime::instance().run_on_main([&] { return m_windows.find(label) != nullptr; });
    }

    VoidResult show_window(std::string_view label) override
    {
        return m_windows.with_window(label, [](Window& window) { gtk_widget_show(window.window); });
    }

    VoidResult hide_window(std::string_view label) override
    {
        return m_windows.with_window(label, [](Window& window) { gtk_widget_hide(window.window); });
    }

    VoidResult unminimize_window(std::string_view label) override
    {
        return m_windows.with_window(label, [](Window& window) {
            gtk_window_deiconify(GTK_WINDOW(window.window));
            window.restore_requested = true;
        });
    }

    VoidResult focus_window(std::string_view label) override
    {
        return m_windows.with_window(label, [](Window& window) {
            // Focusing a minimized window restores it under every window manager, so a
            // minimized window gets the focus only when it was asked to be restored first
            // (the window manager may not have restored it yet).
            bool const restoring = std::exchange(window.restore_requested, false);
            if (!restoring && is_minimized(GTK_WINDOW(window.window)))
                return;
            gtk_window_present_with_time(GTK_WINDOW(window.window), GDK_CURRENT_TIME);
            gtk_widget_grab_focus(GTK_WIDGET(window.view));
        });
    }

    VoidResult set_window_position(std::string_view label, LogicalPosition position) override
    {
        return m_windows.with_window(label, [&](Window& window) {
            // Positions count from the primary monitor's top-left corner, which on X11 need not
            // be the desktop's origin. GTK positions are in logical units on X11 (the scale
            // factor is applied by GDK), as are the monitor's.
            GdkRectangle origin {};
            if (GdkMonitor* monitor = primary_gdk_monitor())
                gdk_monitor_get_geometry(monitor, &origin);
            gtk_window_move(GTK_WINDOW(window.window), origin.x + int(std::lround(position.x)),
                            origin.y + int(std::lround(position.y)));
        });
    }

    VoidResult set_window_icon(std::string_view label, RgbaImage const& icon) override
    {
        if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
            return std::unexpected(std::string("invalid icon image"));
        return m_windows.with_window(label, [&](Window& window) {
            GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
            gtk_window_set_icon(GTK_WINDOW(window.window), pixbuf);
            g_object_unref(pixbuf);
        });
    }

    std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() override
    {
        return Runtime::instance().run_on_main(primary_monitor_info);
    }

    void emit(std::string_view event, Json const& payload) override
    {
        Runtime::instance().post_to_main([this, script = emit_script(event, payload)] {
            m_windows.run_in_every_page(script);
        });
    }

    void send_to_callback(std::string_view window_label, std::uint64_t callback_id, Json const& payload) override
    {
        Runtime::instance().post_to_main(
            [this, label = std::string(window_label), script = callback_script(callback_id, payload)] {
                m_windows.run_in_page(label, script);
            });
    }

    void request_exit(int code) override
    {
        Runtime::instance().post_to_main([this, code] {
            m_exit_code = code;
            m_exit_requested = true;
            if (m_loop)
                g_main_loop_quit(m_loop);
        });
    }

    PathResolver const& paths() const override { return m_paths; }
    ManagedState& state() override { return m_state; }
    ApplicationContext const& context() const override { return m_context; }

private:
    // The engine's context, its own scheme and, when asked for, automation.
    VoidResult prepare_web_context()
    {
        auto web_context = make_web_context(m_paths);
        if (!web_context)
            return std::unexpected(std::move(web_context.error()));
        m_web_context = *web_context;
        serve_own_scheme(m_web_context, m_context);
        if (m_options.automation) {
            // The main window's view first.
            allow_automation(m_web_context, { m_context.config.main_binary_name, m_context.package_info.version,
                                              [this] { return first_view(); } });
        }
        return {};
    }

    WebKitWebView* first_view()
    {
        for (auto const& definition : m_context.config.windows) {
            if (Window* window = m_windows.find(definition.label))
                return window->view;
        }
        return nullptr;
    }

    // ---- windows -----------------------------------------------------------------------------

    void open_window(WindowDefinition const& definition)
    {
        auto const& config = m_context.config;
        // The embedded pages bring their policy in each response; the development server's
        // pages get the development policy from the view.
        WebViewOptions const options { m_web_context, m_options.automation,
                                       config.dev_url ? config.dev_content_security_policy.c_str() : nullptr,
                                       &config.grant };
        auto const built = build_window(definition, options);
        install_bridge(built.view, definition.label);
        m_windows.add(definition.label, built.window, built.view);
        webkit_web_view_load_uri(built.view, page_address(definition, config.dev_url).c_str());
        gtk_widget_show(GTK_WIDGET(built.view));
        if (definition.visible)
            gtk_widget_show(built.window);
    }

    void install_bridge(WebKitWebView* view, std::string const& label)
    {
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
        auto script = bridge_script();
        WebKitUserScript* user_script = webkit_user_script_new(std::string(script).c_str(),
                                                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                               nullptr);
        webkit_user_content_manager_add_script(manager, user_script);
        webkit_user_script_unref(user_script);
        webkit_user_content_manager_register_script_message_handler_with_reply(manager, MESSAGE_HANDLER, nullptr);
        auto* binding = new ViewBinding { this, label, view };
        g_signal_connect_data(manager, "script-message-with-reply-received::tovi",
                              G_CALLBACK(&DesktopApp::on_script_message), binding,
                              [](gpointer data, GClosure*) { delete static_cast<ViewBinding*>(data); },
                              GConnectFlags(0));
    }

    // Every page hears when the desktop turns dark or light.
    void announce_theme(bool dark)
    {
        m_windows.run_in_every_page(emit_script(THEME_CHANGED_EVENT, Json(dark ? "dark" : "light")));
    }

    // What plugins and the bridge held for a page that has gone is let go.
    void page_closed(std::string const& label, std::uint64_t page)
    {
        m_transfers.forget_page(label, page);
        m_plugins.page_closed(label, page);
    }

    // ---- the bridge --------------------------------------------------------------------------

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data)
    {
        auto* binding = static_cast<ViewBinding*>(data);
        auto* self = binding->app;
        std::uint64_t const page = self->m_windows.current_page(binding->label).value_or(0);
        auto park = [self, label = binding->label, page](Json::binary_t bytes) {
            return self->park_bytes(label, page, std::move(bytes));
        };
        auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), std::move(park));
        self->handle_message(*binding, page, value, pending);
        return TRUE;
    }

    // Main thread. The first reply of bytes in parts names the transfer and its length.
    std::string park_bytes(std::string const& label, std::uint64_t page, Json::binary_t bytes)
    {
        if (m_windows.current_page(label) != page)
            return page_json(Json { { "error", "the page that asked is gone" } });
        return m_transfers.park(label, page, std::move(bytes));
    }

    // The engine's media player cannot load the own scheme, and the policy keeps fetch() off
    // the own origin, so a page that plays an embedded sound asks for its bytes here.
    CommandResult read_asset_bytes(Json const& args) const
    {
        auto const* given = args.is_object() && args.contains("path") ? &args["path"] : nullptr;
        if (!given || !given->is_string())
            return std::unexpected(std::string("invalid args `path` for command `asset`: expected a string"));
        auto bytes = assets::read_asset(m_context.assets, given->get<std::string>());
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        return Json::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
    }

    void handle_message(ViewBinding const& binding, std::uint64_t page, JSCValue* value,
                        std::shared_ptr<PendingReply> const& pending)
    {
        // The bridge script sends its request as JSON text: the engine's own conversion of a
        // script value recurses once per level, and a page decides how deep its values go.
        if (!jsc_value_is_string(value)) {
            pending->answer(std::unexpected(std::string("invalid bridge message")));
            return;
        }
        char* text = jsc_value_to_string(value);
        auto message = decode_bridge_message(text ? std::string_view(text) : std::string_view());
        g_free(text);
        if (!message) {
            pending->answer(std::unexpected(std::move(message.error())));
            return;
        }
        CommandRequest request;
        request.command = std::move(message->command);
        request.args = std::move(message->args);
        request.window_label = binding.label;
        request.reply = [pending](CommandResult result) { pending->answer(std::move(result)); };

        char const* address = webkit_web_view_get_uri(binding.view);
        std::string const page_uri = address ? address : "";
        if (auto refusal = acl::bridge_refusal(m_context.config.grant, request.command, request.window_label, page_uri)) {
            request.reply(std::unexpected(std::move(*refusal)));
            return;
        }
        if (request.command == BYTES_PART_COMMAND) {
            request.reply(m_transfers.next_part(request.window_label, page, request.args));
            return;
        }
        if (request.command == ASSET_COMMAND) {
            request.reply(read_asset_bytes(request.args));
            return;
        }
        if (request.command.starts_with("plugin:")) {
            invoke_plugin(std::move(request), page);
            return;
        }
        if (!m_invoke_handler || !m_invoke_handler(request, *this)) {
            auto text = fmt::format("Command {} not found", request.command);
            request.reply(std::unexpected(std::move(text)));
        }
    }

    // Called once the grant has allowed the call, so the key is a granted "plugin:NAME|COMMAND".
    void invoke_plugin(CommandRequest request, std::uint64_t page)
    {
        auto const key = parse_plugin_key(request.command);
        if (!key) {
            request.reply(std::unexpected(fmt::format("Command {} not found", request.command)));
            return;
        }
        auto const& [plugin_name, command] = *key;

        if (plugin_name == "event") {
            request.reply(event_command(command, request.args));
            return;
        }
        if (plugin_name == "window") {
            request.reply(window_command(command, request.window_label));
            return;
        }
        Plugin* plugin = m_plugins.find(plugin_name);
        if (!plugin) {
            request.reply(std::unexpected(fmt::format("Command {} not found", request.command)));
            return;
        }
        Runtime::instance().spawn([this, plugin, command, page, request = std::move(request)]() mutable {
            PluginResult result;
            try {
                PluginCall call { command, request.args, request.window_label, *this, page };
                result = plugin->invoke(call);
            } catch (std::exception const& error) {
                result = std::unexpected(std::string(error.what()));
            }
            request.reply(std::move(result));
        });
    }

    // Listening is kept in the page; emitting goes to every window, the sender's included.
    CommandResult event_command(std::string const& command, Json const& args)
    {
        if (command == "emit" || command == "emit_to") {
            if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
                return std::unexpected(std::string("invalid args `event` for command `emit`: missing event name"));
            auto payload = args.contains("payload") ? args["payload"] : Json();
            emit(args["event"].get<std::string>(), payload);
            return Json();
        }
        if (command == "listen" || command == "unlisten")
            return Json();
        return std::unexpected(fmt::format("Command plugin:event|{} not found", command));
    }

    // The window queries that the grant allows, answered for the calling window.
    CommandResult window_command(std::string const& command, std::string const& label)
    {
        Window* window = m_windows.find(label);
        if (!window)
            return std::unexpected(std::string("window not found"));
        return answer_window_query(command, GTK_WINDOW(window->window), m_theme.prefers_dark());
    }

    ApplicationContext m_context;
    PathResolver m_paths;
    ManagedState m_state;
    PluginTable m_plugins;
    CommandHook m_invoke_handler;
    PageLostHook m_page_lost;
    RunOptions m_options;
    GlibMainExecutor m_executor;
    GMainLoop* m_loop { nullptr };
    WebKitWebContext* m_web_context { nullptr };
    WindowSet m_windows { { .page_closed = [this](std::string const& label, std::uint64_t page) { page_closed(label, page); },
                            .page_lost = [this](std::string const& label) {
                                if (m_page_lost)
                                    m_page_lost(*this, label);
                            } } };
    ByteTransfers m_transfers;
    bool m_exit_requested { false };
    int m_exit_code { 0 };
    ThemeWatcher m_theme { [this](bool dark) { announce_theme(dark); } };
};

}

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(CommandHook handler)
{
    m_invoke_handler = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::page_lost(PageLostHook hook)
{
    m_page_lost = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::options(RunOptions options)
{
    m_options = options;
    return *this;
}

std::expected<int, RunFailure> ApplicationBuilder::run(ApplicationContext context)
{
    // The paste, the global shortcut and the window placement speak X11; under Wayland the
    // program runs through XWayland.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(RunFailure { RunFailure::Stage::Build, "failed to initialise GTK: cannot open display" });

    // The application lives until the process ends: nothing of its own runs at exit.
    auto* app = new DesktopApp(std::move(context), std::move(m_plugins), std::move(m_invoke_handler),
                               std::move(m_page_lost), m_options);
    if (auto built = app->build(); !built)
        return std::unexpected(RunFailure { RunFailure::Stage::Build, built.error() });

    std::optional<RunFailure> setup_failure;
    if (m_setup) {
        // Once the loop is ready: the windows exist and their pages have started loading.
        Runtime::instance().post_to_main([app, hook = std::move(m_setup), &setup_failure] {
            auto result = hook(*app);
            if (!result) {
                setup_failure = RunFailure { RunFailure::Stage::Setup,
                                             "error encountered during setup hook: " + result.error() };
                app->request_exit(1);
            }
        });
    }
    int const code = app->run_loop();
    if (setup_failure)
        return std::unexpected(*setup_failure);
    return code;
}

}
