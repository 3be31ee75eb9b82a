/*
 * Keeps the record of open windows by label and numbers the pages they show, so the owner can tell
 * when a page's work should be dropped. Signals from GTK and WebKit drive it: a committed load, a
 * dead web process and a destroyed window all pass through one function that retires the current
 * page number and reports it. The numbers come from one counter shared by all windows, so no two
 * pages get the same one. The signal handlers hold a plain pointer to the set, which must
 * therefore outlive the windows added to it.
 */
#include "framework/desktop/window_set.h"

#include "framework/desktop/page_scripts.h"
#include "framework/log.h"

namespace tovi::framework::desktop {

namespace {

constexpr std::string_view TARGET = "tovi::framework";
// A page hears when its own window gains or loses the keyboard focus.
constexpr char const* FOCUS_CHANGED_EVENT = "tovi://focus-changed";
constexpr char const* LABEL_KEY = "tovi-label";

}

WindowSet::WindowSet(WindowEvents events)
    : m_events(std::move(events))
{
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
    // The page is closed before the entry is erased, because the callback is handed a reference to
    // the label stored in that entry.
    if (auto found = self->m_windows.find(*label); found != self->m_windows.end()) {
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
// A page whose process keeps dying is not loaded again and again.
void WindowSet::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data)
{
    constexpr std::size_t MOST_RELOADS = 3;
    constexpr auto WITHIN = std::chrono::seconds(60);
    auto* self = static_cast<WindowSet*>(data);
    auto* window = self->window_of(view);
    if (!window)
        return;
    char const* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                      : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                           : "it was ended";
    auto const now = std::chrono::steady_clock::now();
    // Terminations older than the 60 seconds are forgotten first, so the count covers a sliding
    // window. Deaths at 0, 10 and 20 seconds each lead to a reload; a fourth at 30 does not, while
    // a fourth at 70 does, as the one at 0 has dropped out.
    std::erase_if(window->terminations, [&](auto when) { return now - when > WITHIN; });
    window->terminations.push_back(now);
    // The page number is retired here and again when the reload commits: page 2 dies and becomes
    // 3, then the reloaded document becomes 4.
    self->close_page(*window);
    std::string const label = window->label;
    if (self->m_events.page_lost)
        self->m_events.page_lost(label);
    if (window->terminations.size() > MOST_RELOADS) {
        log_error(TARGET,
                  "the web process of window {} ended ({}) {} times within a minute; its page is not loaded again",
                  label, why, window->terminations.size());
        return;
    }
    log_warn(TARGET, "the web process of window {} ended ({}); loading its page again", label, why);
    webkit_web_view_reload(view);
}

// FALSE lets GTK's own focus handling run as well; returning TRUE would stop it.
gboolean WindowSet::on_focus_changed(GtkWidget*, GdkEventFocus* event, gpointer data)
{
    run_page_script(static_cast<WebKitWebView*>(data), emit_script(FOCUS_CHANGED_EVENT, bool(event->in)));
    return FALSE;
}

}
