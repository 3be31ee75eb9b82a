/*
 * Shows a tray icon through GtkStatusIcon and turns its GTK signals into the calls its base class
 * takes. The object must be started before use: that creates the icon and the menu, connects the
 * handlers, then applies the picture and the tooltip. Each handler gets the object itself as its
 * data pointer and passes clicks and menu choices on from there.
 */
#include "framework/desktop/xembed_tray.h"

#include "framework/desktop/rgba_pixbuf.h"
#include "framework/desktop/tray_icon_base.h"
#include "framework/try.h"

#include <gtk/gtk.h>

namespace tovi::framework::desktop {

namespace {

class XEmbedTray final : public TrayIconBase {
public:
    using TrayIconBase::TrayIconBase;

    ~XEmbedTray() override
    {
        // Both pointers are still null if the start failed before creating them.
        if (m_menu)
            gtk_widget_destroy(m_menu);
        if (m_status_icon)
            g_object_unref(m_status_icon);
    }

    VoidResult start()
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        m_status_icon = gtk_status_icon_new();
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!m_status_icon)
            return std::unexpected(std::string("the system tray icon could not be created"));
        m_menu = gtk_menu_new();
        // The new menu's reference is floating; sinking it makes this object its owner.
        g_object_ref_sink(m_menu);
        for (auto const& item : m_options.menu) {
            GtkWidget* entry = gtk_menu_item_new_with_label(item.text.c_str());
            // The entry carries its own copy of the id, freed along with it, so the handler needs
            // no lookup in the options.
            g_object_set_data_full(G_OBJECT(entry), "tovi-item-id", g_strdup(item.id.c_str()), g_free);
            g_signal_connect(entry, "activate", G_CALLBACK(&XEmbedTray::on_menu_item), this);
            gtk_menu_shell_append(GTK_MENU_SHELL(m_menu), entry);
        }
        gtk_widget_show_all(m_menu);
        g_signal_connect(m_status_icon, "button-press-event", G_CALLBACK(&XEmbedTray::on_button), this);
        g_signal_connect(m_status_icon, "button-release-event", G_CALLBACK(&XEmbedTray::on_button), this);
        if (auto applied = apply_icon(); !applied)
            return applied;
        return apply_tooltip();
    }

private:
    VoidResult apply_tooltip() override
    {
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_tooltip_text(m_status_icon, m_options.tooltip.c_str());
        G_GNUC_END_IGNORE_DEPRECATIONS
        return {};
    }
    VoidResult apply_icon() override
    {
        GdkPixbuf* pixbuf = pixbuf_from_rgba(m_options.icon);
        if (!pixbuf)
            return std::unexpected(std::string("invalid icon: the pixel data does not match the size"));
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        gtk_status_icon_set_from_pixbuf(m_status_icon, pixbuf);
        // The status icon holds its own reference to the pixbuf.
        G_GNUC_END_IGNORE_DEPRECATIONS
        g_object_unref(pixbuf);
        return {};
    }

    static gboolean on_button(GtkStatusIcon*, GdkEventButton* event, gpointer data)
    {
        auto* self = static_cast<XEmbedTray*>(data);
        auto button = event->button == 1 ? TrayMouseButton::Left : event->button == 3 ? TrayMouseButton::Right : TrayMouseButton::Middle;
        // GDK reports a double click on top of the plain presses: Click Down, Click Up, Click
        // Down, DoubleClick Down, Click Up.
        auto kind = event->type == GDK_2BUTTON_PRESS ? TrayIconEventKind::DoubleClick : TrayIconEventKind::Click;
        auto state = event->type == GDK_BUTTON_RELEASE ? TrayButtonState::Up : TrayButtonState::Down;
        self->icon_event(kind, button, state, event->x_root, event->y_root);
        // The menu opens on release, after the click was reported; an empty one is not opened.
        if (event->type == GDK_BUTTON_RELEASE && event->button == 3 && !self->m_options.menu.empty())
            gtk_menu_popup_at_pointer(GTK_MENU(self->m_menu), reinterpret_cast<GdkEvent*>(event));
        return TRUE;
    }

    static void on_menu_item(GtkMenuItem* item, gpointer data)
    {
        auto* id = static_cast<char const*>(g_object_get_data(G_OBJECT(item), "tovi-item-id"));
        if (id)
            static_cast<XEmbedTray*>(data)->menu_chosen(id);
    }

    GtkStatusIcon* m_status_icon { nullptr };
    GtkWidget* m_menu { nullptr };
};

}

// The tray lives on the heap, so the address given to the signal handlers stays valid when the
// pointer is moved to the caller.
std::expected<std::unique_ptr<TrayIcon>, std::string> start_xembed_tray(MainThread& main_thread, TrayIconOptions options)
{
    auto tray = std::make_unique<XEmbedTray>(main_thread, std::move(options));
    TRY(tray->start());
    return tray;
}

}
