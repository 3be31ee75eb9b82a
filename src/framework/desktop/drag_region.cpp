#include "framework/desktop/drag_region.h"

#include "framework/acl.h"
#include "framework/desktop/embedded_scripts.h"
#include "framework/desktop/page_scripts.h"

#include <string>

namespace tovi::framework::desktop {

namespace {

constexpr char const* MESSAGE_NAME = "toviDragRegion";

// Both pointers are borrowed, with no reference taken. The struct itself belongs to the signal
// connection and is deleted with it.
struct DragTarget {
    WebKitWebView* view;
    GtkWindow* window;
};

// Asks for the view's address when the message arrives, so the answer follows navigation. A view
// with no address yet counts as foreign.
bool is_own_page(WebKitWebView* view)
{
    char const* uri = webkit_web_view_get_uri(view);
    return uri && acl::is_own_origin(uri);
}

// The press's own screen position, as the page saw it; the pointer may have moved on by the
// time the message arrives, and anchoring the move there keeps the window under the hand.
bool press_position(WebKitJavascriptResult* result, gint& x, gint& y)
{
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_array(value))
        return false;
    // An index past the end of the array yields undefined, which is not a number, so a short array
    // ends as false with x and y untouched. Both values are new references and are released on
    // either outcome.
    JSCValue* screen_x = jsc_value_object_get_property_at_index(value, 0);
    JSCValue* screen_y = jsc_value_object_get_property_at_index(value, 1);
    bool const numbers = jsc_value_is_number(screen_x) && jsc_value_is_number(screen_y);
    if (numbers) {
        x = jsc_value_to_int32(screen_x);
        y = jsc_value_to_int32(screen_y);
    }
    g_object_unref(screen_x);
    g_object_unref(screen_y);
    return numbers;
}

void on_drag_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data)
{
    auto* target = static_cast<DragTarget*>(data);
    if (!is_own_page(target->view))
        return;
    // Null until the window is realized, and there is nothing to move before then.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(target->window));
    if (!gdk_window)
        return;
    gint x = 0, y = 0;
    // Without usable coordinates the move is anchored at the pointer's current position instead.
    if (!press_position(result, x, y)) {
        GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(gdk_window));
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer)
            return;
        gdk_device_get_position(pointer, nullptr, &x, &y);
    }
    // The window manager moves the window; without one GTK moves it itself.
    gtk_window_begin_move_drag(target->window, 1, x, y, GDK_CURRENT_TIME);
}

}

void install_drag_region(WebKitUserContentManager* manager, WebKitWebView* view, GtkWindow* window)
{
    // In the bridge's world, like the bridge's own handler: no frame of a page can reach it.
    add_document_start_script(manager, drag_region_script(), BRIDGE_WORLD);
    webkit_user_content_manager_register_script_message_handler_in_world(manager, MESSAGE_NAME, BRIDGE_WORLD);
    auto* target = new DragTarget { view, window };
    g_signal_connect_data(manager, (std::string("script-message-received::") + MESSAGE_NAME).c_str(),
                          G_CALLBACK(on_drag_message), target,
                          [](gpointer data, GClosure*) { delete static_cast<DragTarget*>(data); }, GConnectFlags(0));
}

}
