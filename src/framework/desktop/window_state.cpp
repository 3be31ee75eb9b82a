/*
 * Finds out whether a window is minimized by reading the window manager's WM_STATE property from
 * the X server, and falls back on GDK's state flag where the window is not an X11 one.
 */
#include "framework/desktop/window_state.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace tovi::framework::desktop {

bool is_minimized(GtkWindow* window)
{
    // Without a GDK window, before realization, there is nothing a window manager could have
    // minimized.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window)
        return false;
    // GDK also calls a window iconified once anything unmaps it, so the window manager's
    // own record is asked.
    if (!GDK_IS_X11_WINDOW(gdk_window))
        return (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
    GdkDisplay* display = gdk_window_get_display(gdk_window);
    Atom const wm_state = gdk_x11_get_xatom_by_name_for_display(display, "WM_STATE");
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // The window may vanish on the server meanwhile, and GDK's default reaction to an X error is
    // to end the program. The property request waits for its reply, so its error arrives inside
    // the trap.
    gdk_x11_display_error_trap_push(display);
    int const status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_window), wm_state, 0, 2,
                                          False, wm_state, &type, &format, &count, &remaining, &data);
    gdk_x11_display_error_trap_pop_ignored(display);
    // Xlib hands out 32-bit format data as an array of long, even where long has 64 bits, hence
    // the cast.
    bool const iconic = status == Success && data && format == 32 && count >= 1
                        && reinterpret_cast<long const*>(data)[0] == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

}
