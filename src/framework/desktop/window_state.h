#pragma once

#include <gtk/gtk.h>

namespace tovi::framework::desktop {

// Whether the window manager holds the window minimized (its WM_STATE is iconic). A window
// that was only unmapped, with no window manager to minimize it, is not.
bool is_minimized(GtkWindow* window);

}
