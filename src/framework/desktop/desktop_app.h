#pragma once

#include "framework/app.h"
#include "framework/desktop/application.h"
#include "framework/desktop/bridge_router.h"
#include "framework/desktop/byte_transfers.h"
#include "framework/desktop/glib_main_thread.h"
#include "framework/desktop/plugin_table.h"
#include "framework/desktop/theme_watcher.h"
#include "framework/desktop/window_set.h"

#include <glib.h>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// The application as commands, plugins and the start-up hook see it, and the one owner of
// its parts: the configuration, the plugins, the windows and their pages, the bridge, the
// colour scheme and the main loop. Each part hears of the others only through what this
// object hands it. The loop runs on `main_thread`, the thread it is given.
class DesktopApp final : public AppHandle {
public:
    DesktopApp(GlibMainThread& main_thread, ApplicationContext context, PluginList plugins,
               CommandHook invoke_handler, PageLostHook page_lost, RunOptions options);

    // Main thread: sets up the plugins, the web context and the windows of the configuration.
    VoidResult build();
    // Runs the main loop until an exit is requested; answers the exit code.
    int run_loop();

    bool has_window(std::string_view label) override;
    VoidResult show_window(std::string_view label) override;
    VoidResult hide_window(std::string_view label) override;
    VoidResult unminimize_window(std::string_view label) override;
    VoidResult focus_window(std::string_view label) override;
    VoidResult set_window_position(std::string_view label, LogicalPosition position) override;
    VoidResult set_window_icon(std::string_view label, RgbaImage const& icon) override;
    std::expected<std::optional<MonitorInfo>, std::string> primary_monitor() override;
    void emit(std::string_view event, nlohmann::ordered_json const& payload) override;
    void send_to_callback(std::string_view window_label, std::uint64_t callback_id,
                          nlohmann::ordered_json const& payload) override;
    void reload_stopped_pages() override;
    void request_exit(int code) override;
    MainThread& main_thread() override { return m_main_thread; }
    PathResolver const& paths() const override { return m_paths; }
    ManagedState& state() override { return m_state; }
    ApplicationContext const& context() const override { return m_context; }

private:
    // Carries a request for one window to the main thread while the caller waits.
    template<typename F>
    VoidResult on_window(std::string_view label, F&& apply)
    {
        return m_main_thread.run([&] { return m_windows.with_window(label, apply); });
    }

    VoidResult prepare_web_context();
    WebKitWebView* first_view();
    void open_window(WindowDefinition const& definition);
    void announce_theme(bool dark);
    void release_page(std::string const& label, std::uint64_t page);
    void report_page_lost(std::string const& label);

    GlibMainThread& m_main_thread;
    ApplicationContext m_context;
    PathResolver m_paths;
    ManagedState m_state;
    PageLostHook m_page_lost;
    RunOptions m_options;
    GMainLoop* m_loop { nullptr };
    bool m_exit_requested { false };
    int m_exit_code { 0 };
    WebKitWebContext* m_web_context { nullptr };
    PluginTable m_plugins;
    ByteTransfers m_transfers;
    WindowSet m_windows;
    ThemeWatcher m_theme;
    BridgeRouter m_router;
};

}
