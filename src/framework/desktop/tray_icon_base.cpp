/*
 * Stores a new tooltip or image and has the concrete icon show it within one main-thread call, so
 * the apply methods find the new value in m_options.
 */
#include "framework/desktop/tray_icon_base.h"

namespace tovi::framework::desktop {

VoidResult TrayIconBase::set_tooltip(std::string_view tooltip)
{
    std::string text(tooltip);
    return m_main_thread.run([this, text]() -> VoidResult {
        m_options.tooltip = text;
        return apply_tooltip();
    });
}

VoidResult TrayIconBase::set_icon(RgbaImage const& icon)
{
    // A 16x16 icon needs exactly 1024 bytes, 16 * 16 * 4.
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != std::size_t(icon.width) * icon.height * 4)
        return std::unexpected(std::string("invalid icon: the pixel data does not match the size"));
    return m_main_thread.run([this, icon]() -> VoidResult {
        m_options.icon = icon;
        return apply_icon();
    });
}

}
