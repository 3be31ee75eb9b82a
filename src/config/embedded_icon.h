#pragma once

#include <span>

namespace tovi {

// The application's icon as PNG bytes, 32 pixels square: the large-icon size that the
// default window icon and the tray are given. The build renders it from icons/icon.svg.
std::span<unsigned char const> embedded_icon_png();

struct EmbeddedIconImage {
    unsigned size; // pixels, square
    std::span<unsigned char const> png;
};

// Every rendered size of the icon, smallest first, for a window manager or a tray host that
// picks the size it shows.
std::span<EmbeddedIconImage const> embedded_icon_set();

}
