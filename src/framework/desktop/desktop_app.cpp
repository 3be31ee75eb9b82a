#include "framework/desktop/desktop_app.h"

#include "framework/desktop/automation.h"
#include "framework/desktop/monitors.h"
#include "framework/desktop/page_scripts.h"
#include "framework/desktop/rgba_pixbuf.h"
#include "framework/desktop/scheme_server.h"
#include "framework/desktop/web_context.h"
#include "framework/desktop/window_builder.h"
#include "framework/desktop/window_state.h"
#include "framework/try.h"

#include <cmath>
#include <gtk/gtk.h>
#include <utility>

namespace tovi::framework::desktop {

namespace {

using Json = nlohmann::ordered_json;

// Every page hears when the desktop turns dark or light.
constexpr char const* THEME_CHANGED_EVENT = "tovi://theme-changed";

}

DesktopApp::DesktopApp(GlibMainThread& main_thread, ApplicationContext context, PluginList plugins,
                       CommandHook invoke_handler, PageLostHook page_lost, RunOptions options)
    : m_main_thread(main_thread)
    , m_context(std::move(context))
    , m_paths(m_context.config.identifier)
    , m_page_lost(std::move(page_lost))
    , m_options(options)
    , m_plugins(std::move(plugins))
    , m_windows({ .page_closed = [this](std::string const& label, std::uint64_t page) { release_page(label, page); },
                  .page_lost = [this](std::string const& label) { report_page_lost(label); } })
    , m_theme([this](bool dark) { announce_theme(dark); })
    , m_router(*this, m_plugins, m_transfers, m_windows, m_theme, std::move(invoke_handler))
{
}

VoidResult DesktopApp::build()
{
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

int DesktopApp::run_loop()
{
    if (!m_exit_requested)
        g_main_loop_run(m_loop);
    return m_exit_code;
}

bool DesktopApp::has_window(std::string_view label)
{
    return m_main_thread.run([&] { return m_windows.find(label) != nullptr; });
}

// A window is shown or focused at the user's request (the tray, the floating button, the
// settings): pages left unloaded after repeated crashes get their next try then.
VoidResult DesktopApp::show_window(std::string_view label)
{
    return on_window(label, [this](Window& window) {
        m_windows.reload_stopped_pages();
        gtk_widget_show(window.window);
    });
}

VoidResult DesktopApp::hide_window(std::string_view label)
{
    return on_window(label, [](Window& window) { gtk_widget_hide(window.window); });
}

VoidResult DesktopApp::unminimize_window(std::string_view label)
{
    return on_window(label, [](Window& window) {
        gtk_window_deiconify(GTK_WINDOW(window.window));
        window.restore_requested = true;
    });
}

VoidResult DesktopApp::focus_window(std::string_view label)
{
    return on_window(label, [this](Window& window) {
        m_windows.reload_stopped_pages();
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

VoidResult DesktopApp::set_window_position(std::string_view label, LogicalPosition position)
{
    return on_window(label, [&](Window& window) {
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

VoidResult DesktopApp::set_window_icon(std::string_view label, RgbaImage const& icon)
{
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() < std::size_t(icon.width) * icon.height * 4)
        return std::unexpected(std::string("invalid icon image"));
    return on_window(label, [&](Window& window) {
        GdkPixbuf* pixbuf = pixbuf_from_rgba(icon);
        gtk_window_set_icon(GTK_WINDOW(window.window), pixbuf);
        g_object_unref(pixbuf);
    });
}

std::expected<std::optional<MonitorInfo>, std::string> DesktopApp::primary_monitor()
{
    return m_main_thread.run(primary_monitor_info);
}

void DesktopApp::emit(std::string_view event, Json const& payload)
{
    m_main_thread.dispatch([this, script = emit_script(event, payload)] { m_windows.run_in_every_page(script); });
}

// Sent on the main thread (a shortcut's events, from its key filter), the payload goes to the
// page at once instead of round the queue of the thread it is already on; sent from a worker
// (a download's progress), it is queued behind what that worker sent before.
void DesktopApp::send_to_callback(std::string_view window_label, std::uint64_t callback_id, Json const& payload)
{
    auto script = callback_script(callback_id, payload);
    if (m_main_thread.is_current()) {
        m_windows.run_in_page(window_label, script);
        return;
    }
    m_main_thread.dispatch([this, label = std::string(window_label), script = std::move(script)] {
        m_windows.run_in_page(label, script);
    });
}

void DesktopApp::reload_stopped_pages()
{
    m_main_thread.dispatch([this] { m_windows.reload_stopped_pages(); });
}

void DesktopApp::request_exit(int code)
{
    m_main_thread.dispatch([this, code] {
        m_exit_code = code;
        m_exit_requested = true;
        if (m_loop)
            g_main_loop_quit(m_loop);
    });
}

// The engine's context, its own scheme and, when asked for, automation.
VoidResult DesktopApp::prepare_web_context()
{
    m_web_context = TRY(make_web_context(m_paths));
    serve_own_scheme(m_web_context, m_context);
    if (m_options.automation) {
        allow_automation(m_web_context, { m_context.config.main_binary_name, m_context.package_info.version,
                                          [this] { return first_view(); } });
    }
    return {};
}

// The view an automation session starts on: the first window of the configuration that is
// still open, the main window first.
WebKitWebView* DesktopApp::first_view()
{
    for (auto const& definition : m_context.config.windows) {
        if (Window* window = m_windows.find(definition.label))
            return window->view;
    }
    return nullptr;
}

void DesktopApp::open_window(WindowDefinition const& definition)
{
    auto const& config = m_context.config;
    // The embedded pages bring their policy in each response; the development server's
    // pages get the development policy from the view.
    WebViewOptions const options { m_web_context, m_options.automation,
                                   config.dev_url ? config.dev_content_security_policy.c_str() : nullptr,
                                   &config.grant };
    auto const built = build_window(definition, options);
    m_router.install(built.view, definition.label);
    m_windows.add(definition.label, built.window, built.view);
    webkit_web_view_load_uri(built.view, page_address(definition, config.dev_url).c_str());
    gtk_widget_show(GTK_WIDGET(built.view));
    if (definition.visible)
        gtk_widget_show(built.window);
}

void DesktopApp::announce_theme(bool dark)
{
    m_windows.run_in_every_page(emit_script(THEME_CHANGED_EVENT, Json(dark ? "dark" : "light")));
}

// What plugins and the bridge held for a page that has gone is let go.
void DesktopApp::release_page(std::string const& label, std::uint64_t page)
{
    m_transfers.forget_page(label, page);
    m_plugins.page_closed(label, page);
}

void DesktopApp::report_page_lost(std::string const& label)
{
    if (m_page_lost)
        m_page_lost(*this, label);
}

}
