#include "framework/desktop/transparent_window.h"

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <gdk/gdkx.h>

namespace tovi::framework::desktop {

namespace {

constexpr char const* FOLLOWER_KEY = "tovi-shape-follower";

// What the window's shape is cut from and when it is cut again.
struct ShapeFollower {
    GtkWidget* window;
    GtkWidget* view;
    cairo_region_t* applied { nullptr }; // the shape in force; nullptr while unshaped
    guint pending { 0 };                 // idle source of the next cut
    guint ticking { 0 };                 // tick callback while the shape is not settled
};

void release(gpointer data)
{
    auto* follower = static_cast<ShapeFollower*>(data);
    if (follower->pending)
        g_source_remove(follower->pending);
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

void apply(ShapeFollower& follower, cairo_region_t* region)
{
    bool const empty = region && cairo_region_is_empty(region);
    gtk_widget_shape_combine_region(follower.window, empty ? nullptr : region);
    gtk_widget_input_shape_combine_region(follower.window, empty ? nullptr : region);
    if (empty) {
        // GDK passes no empty shape on to the X server, so it is asked directly.
        GdkWindow* window = gtk_widget_get_window(follower.window);
        if (window && GDK_IS_X11_WINDOW(window)) {
            for (int kind : { ShapeBounding, ShapeInput })
                XShapeCombineRectangles(GDK_WINDOW_XDISPLAY(window), GDK_WINDOW_XID(window), kind, 0, 0, nullptr, 0,
                                        ShapeSet, YXBanded);
        }
    }
    if (follower.applied)
        cairo_region_destroy(follower.applied);
    follower.applied = region ? cairo_region_copy(region) : nullptr;
}

// The parts of the page that are more than half opaque: the window's own drawing is clipped
// to its shape, so the page is drawn once more, whole, into a picture of its own.
cairo_region_t* drawn_region(ShapeFollower const& follower)
{
    int const width = gtk_widget_get_allocated_width(follower.view);
    int const height = gtk_widget_get_allocated_height(follower.view);
    cairo_surface_t* picture = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1));
    cairo_t* cr = cairo_create(picture);
    gtk_widget_draw(follower.view, cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(picture);
    cairo_surface_destroy(picture);
    return region;
}

// Cuts the shape again from the page's current picture. An empty shape leaves nothing to
// redraw, so no draw would tell of the page's first paint; and a picture taken while the
// page changes may be half made. So the answer is whether to look again at the next frame:
// until something is drawn and the shape holds from one frame to the next.
bool cut(ShapeFollower& follower)
{
    if (!gtk_widget_get_mapped(follower.window))
        return false;
    if (blended(follower.window)) {
        if (follower.applied)
            apply(follower, nullptr);
        return false;
    }
    cairo_region_t* region = drawn_region(follower);
    bool const changed = !follower.applied || !cairo_region_equal(region, follower.applied);
    if (changed)
        apply(follower, region);
    bool const settled = !changed && !cairo_region_is_empty(region);
    cairo_region_destroy(region);
    return !settled;
}

gboolean on_tick(GtkWidget*, GdkFrameClock*, gpointer data)
{
    auto& follower = *static_cast<ShapeFollower*>(data);
    if (cut(follower))
        return G_SOURCE_CONTINUE;
    follower.ticking = 0;
    return G_SOURCE_REMOVE;
}

void cut_and_follow(ShapeFollower& follower)
{
    if (cut(follower) && !follower.ticking)
        follower.ticking = gtk_widget_add_tick_callback(follower.window, on_tick, &follower, nullptr);
}

// Several draws may come in one frame: the shape is cut once, after them.
void schedule_cut(ShapeFollower& follower)
{
    if (follower.pending)
        return;
    follower.pending = g_idle_add(
        [](gpointer data) -> gboolean {
            auto& follower = *static_cast<ShapeFollower*>(data);
            follower.pending = 0;
            cut_and_follow(follower);
            return G_SOURCE_REMOVE;
        },
        &follower);
}

// An app-paintable window keeps what was drawn into it before, and the page is drawn over
// that with its transparent parts letting it through: every frame starts from nothing.
gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer)
{
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    return FALSE;
}

gboolean on_drawn(GtkWidget* window, cairo_t*, gpointer)
{
    if (auto* follower = static_cast<ShapeFollower*>(g_object_get_data(G_OBJECT(window), FOLLOWER_KEY));
        follower && !blended(window))
        schedule_cut(*follower);
    return FALSE;
}

void on_mapped(GtkWidget* window, gpointer)
{
    if (auto* follower = static_cast<ShapeFollower*>(g_object_get_data(G_OBJECT(window), FOLLOWER_KEY)))
        schedule_cut(*follower);
}

void on_unmapped(GtkWidget* window, gpointer)
{
    auto* follower = static_cast<ShapeFollower*>(g_object_get_data(G_OBJECT(window), FOLLOWER_KEY));
    if (follower && follower->ticking) {
        gtk_widget_remove_tick_callback(window, follower->ticking);
        follower->ticking = 0;
    }
}

// A compositing manager may start or stop while the window is open. The visual stays the
// one chosen at the start (the page's view does not survive its window being made again), so
// a window begun without a compositing manager stays cut to its drawing, and one begun with
// it is cut, and takes clicks only there, once it stops.
void on_composited_changed(GdkScreen*, gpointer data)
{
    auto* window = static_cast<GtkWidget*>(data);
    if (auto* follower = static_cast<ShapeFollower*>(g_object_get_data(G_OBJECT(window), FOLLOWER_KEY)))
        schedule_cut(*follower);
}
}

void make_transparent(GtkWindow* window, GtkWidget* view)
{
    GtkWidget* widget = GTK_WIDGET(window);
    GdkScreen* screen = gtk_widget_get_screen(widget);
    gtk_widget_set_visual(widget, visual_for(screen));
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(on_draw), nullptr);

    auto* follower = new ShapeFollower { widget, view };
    g_object_set_data_full(G_OBJECT(widget), FOLLOWER_KEY, follower, release);
    g_signal_connect_after(widget, "draw", G_CALLBACK(on_drawn), nullptr);
    g_signal_connect(widget, "map", G_CALLBACK(on_mapped), nullptr);
    g_signal_connect(widget, "unmap", G_CALLBACK(on_unmapped), nullptr);
    g_signal_connect_object(screen, "composited-changed", G_CALLBACK(on_composited_changed), widget,
                            GConnectFlags(0));
}

}
