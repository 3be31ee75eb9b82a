// A paste target for the tests: a GTK window with one text field that takes the keyboard
// focus. Prints "ready WINDOW_ID PID" once mapped and focused, "key press|release KEYNAME"
// for every key event it receives, and "text TEXT" whenever the field changes.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <unistd.h>

namespace {

void on_changed(GtkEditable* editable, gpointer)
{
    char* text = gtk_editable_get_chars(editable, 0, -1);
    std::printf("text %s\n", text);
    std::fflush(stdout);
    g_free(text);
}

gboolean on_key(GtkWidget*, GdkEventKey* event, gpointer)
{
    std::printf("key %s %s\n", event->type == GDK_KEY_PRESS ? "press" : "release", gdk_keyval_name(event->keyval));
    std::fflush(stdout);
    return FALSE;
}

gboolean on_mapped(GtkWidget* window, GdkEvent*, gpointer entry)
{
    gtk_window_present(GTK_WINDOW(window));
    gtk_widget_grab_focus(GTK_WIDGET(entry));
    // Without a window manager nobody hands out the focus: take it.
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    gdk_window_focus(gdk_window, GDK_CURRENT_TIME);
    XSetInputFocus(GDK_WINDOW_XDISPLAY(gdk_window), GDK_WINDOW_XID(gdk_window), RevertToParent, CurrentTime);
    XSync(GDK_WINDOW_XDISPLAY(gdk_window), False);
    std::printf("ready %lu %d\n", static_cast<unsigned long>(GDK_WINDOW_XID(gdk_window)), static_cast<int>(getpid()));
    std::fflush(stdout);
    return FALSE;
}

}

int main(int argc, char** argv)
{
    gdk_set_allowed_backends("x11");
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "paste target");
    gtk_window_set_default_size(GTK_WINDOW(window), 400, 80);
    gtk_window_move(GTK_WINDOW(window), 50, 50);
    GtkWidget* entry = gtk_entry_new();
    gtk_container_add(GTK_CONTAINER(window), entry);
    g_signal_connect(entry, "changed", G_CALLBACK(on_changed), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(on_mapped), entry);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "key-release-event", G_CALLBACK(on_key), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
}
