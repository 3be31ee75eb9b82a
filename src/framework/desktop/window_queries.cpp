/*
 * Answers read-only questions about a window as JSON values, straight from GTK and GDK. The
 * command name is compared against the known queries in turn, and an unmatched name becomes an
 * error text. Properties such as the title or decoration come from the GTK window, while states
 * such as maximized come from the underlying GDK window, which exists only once the window is
 * realized.
 */
#include "framework/desktop/window_queries.h"

#include <algorithm>
#include <fmt/format.h>

namespace tovi::framework::desktop {

namespace {

using Json = nlohmann::ordered_json;

// In physical pixels; the outer size counts the window manager's frame.
Json window_size(GtkWindow* window, bool outer)
{
    GtkWidget* widget = GTK_WIDGET(window);
    int width = 0, height = 0;
    gtk_window_get_size(window, &width, &height);
    if (outer && gtk_widget_get_window(widget)) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gtk_widget_get_window(widget), &frame);
        width = frame.width / std::max(1, gtk_widget_get_scale_factor(widget));
        height = frame.height / std::max(1, gtk_widget_get_scale_factor(widget));
    }
    // GTK reports sizes in logical pixels, so an inner width of 800 at scale factor 2 is answered
    // as 1600.
    int const scale = gtk_widget_get_scale_factor(widget);
    return Json { { "width", width * scale }, { "height", height * scale } };
}

// A window that is not yet realized has no GDK window and counts as having none of the states.
bool has_state(GtkWindow* window, GdkWindowState flag)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window && (gdk_window_get_state(gdk_window) & flag) != 0;
}

}

CommandResult answer_window_query(std::string_view command, GtkWindow* window, bool dark)
{
    GtkWidget* widget = GTK_WIDGET(window);
    if (command == "theme")
        return Json(dark ? "dark" : "light");
    // GTK returns null for a window without a title; the answer is then an empty string.
    if (command == "title")
        return Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
    // This is the widget's own show or hide flag, so a window covered by others still counts as
    // visible.
    if (command == "is_visible")
        return Json(bool(gtk_widget_get_visible(widget)));
    if (command == "is_focused")
        return Json(bool(gtk_window_is_active(window)));
    if (command == "is_decorated")
        return Json(bool(gtk_window_get_decorated(window)));
    if (command == "is_resizable")
        return Json(bool(gtk_window_get_resizable(window)));
    if (command == "is_closable")
        return Json(bool(gtk_window_get_deletable(window)));
    if (command == "is_maximized")
        return Json(has_state(window, GDK_WINDOW_STATE_MAXIMIZED));
    if (command == "is_minimized")
        return Json(has_state(window, GDK_WINDOW_STATE_ICONIFIED));
    if (command == "is_fullscreen")
        return Json(has_state(window, GDK_WINDOW_STATE_FULLSCREEN));
    if (command == "is_always_on_top")
        return Json(has_state(window, GDK_WINDOW_STATE_ABOVE));
    if (command == "scale_factor")
        return Json(double(gtk_widget_get_scale_factor(widget)));
    if (command == "inner_size")
        return window_size(window, false);
    if (command == "outer_size")
        return window_size(window, true);
    // The full command name is rebuilt for the message: "foo" gives "Command plugin:window|foo not
    // found".
    return std::unexpected(fmt::format("Command plugin:window|{} not found", command));
}

}
