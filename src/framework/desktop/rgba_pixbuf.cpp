/*
 * Copies RGBA pixels into a new GdkPixbuf. A 2x2 image needs at least 16 bytes, and bytes beyond
 * that are ignored.
 */
#include "framework/desktop/rgba_pixbuf.h"

namespace tovi::framework::desktop {

GdkPixbuf* pixbuf_from_rgba(RgbaImage const& image)
{
    if (image.width == 0 || image.height == 0 || image.rgba.size() < std::size_t(image.width) * image.height * 4)
        return nullptr;
    GBytes* bytes = g_bytes_new(image.rgba.data(), std::size_t(image.width) * image.height * 4);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(image.width),
                                                  int(image.height), int(image.width) * 4);
    // The pixbuf keeps its own reference to the copied bytes.
    g_bytes_unref(bytes);
    return pixbuf;
}

}
