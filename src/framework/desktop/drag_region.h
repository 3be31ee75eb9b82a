#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// The attribute that makes an element a handle for moving its window: a left-button press
// on the element itself (not on a child such as a button inside it) starts a window move.
inline constexpr char const* DRAG_REGION_ATTRIBUTE = "data-tovi-drag-region";

// Adds the page script and the message handler that carry such presses to `window`. Call
// once per window while its web view is built, with the view's content manager.
void install_drag_region(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window);

}
