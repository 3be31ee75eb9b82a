#pragma once

#include "framework/app.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <gtk/gtk.h>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

struct Window {
    std::string label;
    GtkWidget* window { nullptr };
    WebKitWebView* view { nullptr };
    // Set by a request to unminimize, so that the focus request after it goes ahead.
    bool restore_requested { false };
    // The page the view shows now; a new number for each page it loads.
    std::uint64_t page { 0 };
    // When its web process last ended, for the reload's guard.
    std::vector<std::chrono::steady_clock::time_point> terminations;
    // The guard stopped reloading the page: it is loaded again at the user's next action
    // or by the timer below, once the guard's minute has passed.
    bool reload_stopped { false };
    guint retry_source { 0 };
};

// What the windows tell their owner, on the main thread.
struct WindowEvents {
    // A window's page has gone (navigation, reload, window closed, web process ended).
    std::function<void(std::string const& window_label, std::uint64_t page)> page_closed;
    // The web process behind a window's page has ended; the page is about to be loaded again.
    std::function<void(std::string const& window_label)> page_lost;
};

// The application's windows by label and the pages they show. Main thread only.
class WindowSet {
public:
    explicit WindowSet(WindowEvents events);
    ~WindowSet();
    WindowSet(WindowSet const&) = delete;
    WindowSet& operator=(WindowSet const&) = delete;

    // Takes a built window in: follows its pages and its focus, and lets it go once it is
    // destroyed.
    void add(std::string const& label, GtkWidget* window, WebKitWebView* view);

    Window* find(std::string_view label);
    // The number of the page the window shows now; nothing when there is no such window.
    std::optional<std::uint64_t> current_page(std::string_view label) const;

    // Loads again every page whose reloads the guard stopped: the user is back (a shortcut,
    // a window asked for), so one more try is no longer a loop.
    void reload_stopped_pages();

    void run_in_every_page(std::string const& script);
    void run_in_page(std::string_view label, std::string const& script);

    // Runs `apply` on the window; "window not found" when there is none.
    template<typename F>
    VoidResult with_window(std::string_view label, F&& apply)
    {
        Window* window = find(label);
        if (!window)
            return std::unexpected(std::string("window not found"));
        apply(*window);
        return {};
    }

private:
    static void on_window_destroyed(GtkWidget* widget, gpointer data);
    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data);
    static gboolean on_focus_changed(GtkWidget*, GdkEventFocus* event, gpointer data);
    static gboolean on_retry_due(gpointer data);

    Window* window_of(WebKitWebView* view);
    void close_page(Window& window);
    void stop_reloading(Window& window);
    void reload_stopped_page(Window& window);

    WindowEvents m_events;
    std::map<std::string, Window, std::less<>> m_windows;
    std::uint64_t m_next_page { 1 };
};

}
