#pragma once

#include "framework/main_thread.h"
#include "framework/tray.h"

namespace tovi::framework::desktop {

// The pieces both kinds of tray icon share: the current tooltip and image, the handlers, and
// the main thread that changes go to.
class TrayIconBase : public TrayIcon {
public:
    TrayIconBase(MainThread& main_thread, TrayIconOptions options)
        : m_main_thread(main_thread)
        , m_options(std::move(options))
    {
    }

    VoidResult set_tooltip(std::string_view tooltip) final;
    VoidResult set_icon(RgbaImage const& icon) final;

protected:
    // Takes no argument: the new value is already in m_options when this runs.
    virtual VoidResult apply_tooltip() = 0;
    virtual VoidResult apply_icon() = 0;

    void menu_chosen(std::string const& id)
    {
        if (m_options.on_menu_event)
            m_options.on_menu_event(id);
    }
    void icon_event(TrayIconEventKind kind, TrayMouseButton button, TrayButtonState state, double x, double y)
    {
        if (m_options.on_icon_event)
            m_options.on_icon_event({ kind, button, state, m_options.id, x, y });
    }

    MainThread& m_main_thread;
    TrayIconOptions m_options;
};

}
