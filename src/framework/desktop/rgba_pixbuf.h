#pragma once

#include "framework/image.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tovi::framework::desktop {

// A new pixbuf holding a copy of the image's pixels, or null when the pixels do not fill
// the image's size. The caller owns the reference.
GdkPixbuf* pixbuf_from_rgba(RgbaImage const& image);

}
