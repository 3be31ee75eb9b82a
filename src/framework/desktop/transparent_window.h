#pragma once

#include <gtk/gtk.h>

namespace tovi::framework::desktop {

// Makes `window` a see-through window for the page of its web view `view`: an RGBA visual,
// every frame started from full transparency, and, where no compositing manager blends it
// with what lies below, a shape cut to what the page draws, so that its empty pixels do not
// show as a black square over other windows. Call once, before the window is realized.
void make_transparent(GtkWindow* window, GtkWidget* view);

}
