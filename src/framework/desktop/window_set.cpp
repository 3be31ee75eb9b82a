#include "framework/desktop/window_set.h"

#include "framework/desktop/page_scripts.h"
#include "framework/log.h"

#include <utility>

namespace tovi::framework::desktop {

namespace {

constexpr std::string_view TARGET = "tovi::framework";
// A page hears when its own window gains or loses the keyboard focus.
constexpr char const* FOCUS_CHANGED_EVENT = "tovi://focus-changed";
constexpr char const* LABEL_KEY = "tovi-label";
// How many times a page is loaded again after its web process ended, within how long.
constexpr std::size_t MOST_RELOADS = 3;
constexpr auto WITHIN = std::chrono::seconds(60);

// What a retry timer needs to find its window again: the window may be gone by then.
struct RetryTarget {
    WindowSet* windows;
    std::string label;
};

}

WindowSet::WindowSet(WindowEvents events)
    : m_events(std::move(events))
{
}

WindowSet::~WindowSet()
{
    for (auto& [label, window] : m_windows) {
        if (window.retry_source)
            g_source_remove(window.retry_source);
    }
}

// A window should be added before its first load, or that load's commit goes unseen here.
void WindowSet::add(std::string const& label, GtkWidget* window, WebKitWebView* view)
{
    g_signal_connect_data(window, "destroy", G_CALLBACK(&WindowSet::on_window_destroyed), this, nullptr,
                          GConnectFlags(0));
    // The label travels with the widget because the "destroy" handler gets just the widget and the
    // set. GObject frees the copy when the window is finalized, which is after "destroy", so the
    // handler can still read it.
    g_object_set_data_full(G_OBJECT(window), LABEL_KEY, new std::string(label),
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    // The new entry already gets a page number although nothing is loaded. With a single window,
    // add() assigns 1, and the first committed load reports 1 as closed and moves on to 2.
    m_windows[label] = Window { .label = label, .window = window, .view = view, .page = m_next_page++ };
    g_signal_connect(view, "load-changed", G_CALLBACK(&WindowSet::on_load_changed), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WindowSet::on_web_process_terminated), this);
    // The focus handlers receive the view as their data, not the set, since they just run a script
    // in that page.
    g_signal_connect(window, "focus-in-event", G_CALLBACK(&WindowSet::on_focus_changed), view);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(&WindowSet::on_focus_changed), view);
}

Window* WindowSet::find(std::string_view label)
{
    auto found = m_windows.find(label);
    return found == m_windows.end() ? nullptr : &found->second;
}

std::optional<std::uint64_t> WindowSet::current_page(std::string_view label) const
{
    auto found = m_windows.find(label);
    if (found == m_windows.end())
        return std::nullopt;
    return found->second.page;
}

void WindowSet::reload_stopped_pages()
{
    for (auto& [label, window] : m_windows) {
        if (window.reload_stopped)
            reload_stopped_page(window);
    }
}

void WindowSet::run_in_every_page(std::string const& script)
{
    for (auto& [label, window] : m_windows)
        run_page_script(window.view, script);
}

void WindowSet::run_in_page(std::string_view label, std::string const& script)
{
    if (Window* window = find(label))
        run_page_script(window->view, script);
}

// WebKit's signals identify a window by its view alone, so the entry is found by a linear search;
// null means the view is not, or no longer, in the set.
Window* WindowSet::window_of(WebKitWebView* view)
{
    for (auto& [label, window] : m_windows) {
        if (window.view == view)
            return &window;
    }
    return nullptr;
}

// What was held for the view's page is let go, and whatever the view shows next is a page
// of its own.
void WindowSet::close_page(Window& window)
{
    // The number changes before the owner is told, so an owner that calls current_page() from the
    // callback already gets the new one and does not mistake the old page for the current one.
    auto const gone = window.page;
    window.page = m_next_page++;
    if (m_events.page_closed)
        m_events.page_closed(window.label, gone);
}

void WindowSet::on_window_destroyed(GtkWidget* widget, gpointer data)
{
    auto* self = static_cast<WindowSet*>(data);
    auto* label = static_cast<std::string*>(g_object_get_data(G_OBJECT(widget), LABEL_KEY));
    if (!label)
        return;
    if (auto found = self->m_windows.find(*label); found != self->m_windows.end()) {
        if (found->second.retry_source)
            g_source_remove(found->second.retry_source);
        self->close_page(found->second);
        self->m_windows.erase(found);
    }
}

void WindowSet::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<WindowSet*>(data);
    // The commit is the moment the new document replaces the old one. Acting on an earlier load
    // event would retire a page that may yet stay, for instance when the navigation is refused.
    if (event != WEBKIT_LOAD_COMMITTED)
        return;
    if (auto* window = self->window_of(view))
        self->close_page(*window);
}

// A dead web process leaves the window on its last frame: the page is loaded again, and
// the owner hears of it first (whatever that page was doing has no one left to finish it).
// A page whose process keeps dying is not loaded again and again: it waits for the user's
// next action, or for a minute without another death.
void WindowSet::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data)
{
    auto* self = static_cast<WindowSet*>(data);
    auto* window = self->window_of(view);
    if (!window)
        return;
    char const* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                           : "it was ended";
    auto const now = std::chrono::steady_clock::now();
    std::erase_if(window->terminations, [&](auto when) { return now - when > WITHIN; });
    window->terminations.push_back(now);
    self->close_page(*window);
    std::string const label = window->label;
    if (self->m_events.page_lost)
        self->m_events.page_lost(label);
    if (window->terminations.size() > MOST_RELOADS) {
        log_error(TARGET,
                  "the web process of window {} ended ({}) {} times within a minute; its page is not loaded again "
                  "until the user comes back or a minute has passed",
                  label, why, window->terminations.size());
        self->stop_reloading(*window);
        return;
    }
    log_warn(TARGET, "the web process of window {} ended ({}); loading its page again", label, why);
    webkit_web_view_reload(view);
}

void WindowSet::stop_reloading(Window& window)
{
    window.reload_stopped = true;
    if (window.retry_source)
        g_source_remove(window.retry_source);
    window.retry_source = g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, guint(WITHIN.count()), &WindowSet::on_retry_due, new RetryTarget { this, window.label },
        [](gpointer target) { delete static_cast<RetryTarget*>(target); });
}

void WindowSet::reload_stopped_page(Window& window)
{
    if (window.retry_source)
        g_source_remove(std::exchange(window.retry_source, 0));
    window.reload_stopped = false;
    log_warn(TARGET, "loading the page of window {} again", window.label);
    webkit_web_view_reload(window.view);
}

gboolean WindowSet::on_retry_due(gpointer data)
{
    auto const* target = static_cast<RetryTarget*>(data);
    if (Window* window = target->windows->find(target->label)) {
        // This source ends with this call: it is not removed again.
        window->retry_source = 0;
        if (window->reload_stopped)
            target->windows->reload_stopped_page(*window);
    }
    return G_SOURCE_REMOVE;
}

// FALSE lets GTK's own focus handling run as well; returning TRUE would stop it.
gboolean WindowSet::on_focus_changed(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    run_page_script(static_cast<WebKitWebView*>(data), emit_script(FOCUS_CHANGED_EVENT, bool(event->in)));
    return FALSE;
}

}
