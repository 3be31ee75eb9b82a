#include "framework/desktop/transparent_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <gdk/gdkx.h>
#include <vector>

namespace tovi::framework::desktop {

namespace {

// The window's shape, cut from what its page draws where nothing blends the window with
// what lies below.
struct ShapeFollower {
    GtkWidget* window;
    GtkWidget* view;
    cairo_region_t* applied { nullptr }; // the shape in force; nullptr while unshaped
};

void release(gpointer data)
{
    auto* follower = static_cast<ShapeFollower*>(data);
    if (follower->applied)
        cairo_region_destroy(follower->applied);
    delete follower;
}

// Only a window with alpha on a composited screen shows what lies below its empty pixels;
// every other one is cut to what it draws.
bool blended(GtkWidget* window)
{
    GdkScreen* screen = gtk_widget_get_screen(window);
    return gdk_screen_is_composited(screen) && gtk_widget_get_visual(window) == gdk_screen_get_rgba_visual(screen);
}

// With a compositing manager, a visual with alpha, which it blends with what lies below.
// Without one, alpha shows as black, and a GTK window of another visual than the screen's
// default one was seen drawn whole on the screen, its shape notwithstanding: the default
// visual, and a shape.
GdkVisual* visual_for(GdkScreen* screen)
{
    if (gdk_screen_is_composited(screen)) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            return visual;
    }
    if (GDK_IS_X11_SCREEN(screen)) {
        Visual* fallback = DefaultVisualOfScreen(gdk_x11_screen_get_xscreen(screen));
        if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, XVisualIDFromVisual(fallback)))
            return visual;
    }
    return gdk_screen_get_system_visual(screen);
}

// The shape is given to the X server alone. Told of it, GDK would clip the window's drawing
// to it, and a page that begins to draw outside the last shape (its first paint, a look that
// grows) would never be drawn, so never cut again. Unknown to GDK, every change of the page
// is drawn, and the X server shows only what lies inside the shape.
void apply(ShapeFollower& follower, cairo_region_t const* region)
{
    bool const same = region && follower.applied ? cairo_region_equal(region, follower.applied)
                                                 : !region && !follower.applied;
    if (same)
        return;
    GdkWindow* window = gtk_widget_get_window(follower.window);
    if (!window || !GDK_IS_X11_WINDOW(window))
        return;
    Display* display = GDK_WINDOW_XDISPLAY(window);
    Window const id = GDK_WINDOW_XID(window);
    for (int kind : { ShapeBounding, ShapeInput }) {
        if (!region) {
            XShapeCombineMask(display, id, kind, 0, 0, None, ShapeSet);
            continue;
        }
        int const count = cairo_region_num_rectangles(region);
        std::vector<XRectangle> rectangles(static_cast<std::size_t>(count));
        for (int index = 0; index < count; ++index) {
            cairo_rectangle_int_t box;
            cairo_region_get_rectangle(region, index, &box);
            rectangles[std::size_t(index)] = { short(box.x), short(box.y), static_cast<unsigned short>(box.width),
                                               static_cast<unsigned short>(box.height) };
        }
        XShapeCombineRectangles(display, id, kind, 0, 0, rectangles.data(), count, ShapeSet, YXBanded);
    }
    if (follower.applied)
        cairo_region_destroy(follower.applied);
    follower.applied = region ? cairo_region_copy(region) : nullptr;
}

// Cut to what it draws, the window shows the page from a picture of its own: the shape is
// cut from the very frame that is shown, so the edge of an animated drawing (a pulsing glow)
// never lags behind it with a frame's empty pixels inside the shape, black on the screen.
void draw_cut(ShapeFollower& follower, cairo_t* cr)
{
    GtkAllocation box;
    gtk_widget_get_allocation(follower.view, &box);
    cairo_surface_t* picture
        = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(box.width, 1), std::max(box.height, 1));
    cairo_t* picture_cr = cairo_create(picture);
    gtk_widget_draw(follower.view, picture_cr);
    cairo_destroy(picture_cr);
    cairo_surface_flush(picture);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(picture);
    cairo_region_translate(region, box.x, box.y);
    apply(follower, region);
    cairo_region_destroy(region);
    cairo_set_source_surface(cr, picture, box.x, box.y);
    cairo_paint(cr);
    cairo_surface_destroy(picture);
}

// An app-paintable window keeps what was drawn into it before, and the page is drawn over
// that with its transparent parts letting it through: every frame starts from nothing.
gboolean on_draw(GtkWidget* window, cairo_t* cr, gpointer data)
{
    auto& follower = *static_cast<ShapeFollower*>(data);
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    if (blended(window)) {
        apply(follower, nullptr);
        return FALSE;
    }
    draw_cut(follower, cr);
    return TRUE;
}

// A new X window starts unshaped.
void on_realized(GtkWidget*, gpointer data)
{
    auto& follower = *static_cast<ShapeFollower*>(data);
    if (follower.applied)
        cairo_region_destroy(follower.applied);
    follower.applied = nullptr;
}

// A compositing manager may start or stop while the window is open. The visual stays the
// one chosen at the start (the page's view does not survive its window being made again), so
// a window begun without a compositing manager stays cut to its drawing, and one begun with
// it is cut, and takes clicks only there, once it stops.
void on_composited_changed(GdkScreen*, gpointer data)
{
    gtk_widget_queue_draw(static_cast<GtkWidget*>(data));
}
}

void make_transparent(GtkWindow* window, GtkWidget* view)
{
    GtkWidget* widget = GTK_WIDGET(window);
    GdkScreen* screen = gtk_widget_get_screen(widget);
    gtk_widget_set_visual(widget, visual_for(screen));
    gtk_widget_set_app_paintable(widget, TRUE);

    auto* follower = new ShapeFollower { widget, view };
    g_object_set_data_full(G_OBJECT(widget), "tovi-shape-follower", follower, release);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw), follower);
    g_signal_connect(widget, "realize", G_CALLBACK(on_realized), follower);
    g_signal_connect_object(screen, "composited-changed", G_CALLBACK(on_composited_changed), widget,
                            GConnectFlags(0));
}

}
