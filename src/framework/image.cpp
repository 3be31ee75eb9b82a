/*
 * Decodes PNG bytes with GdkPixbuf's loader and copies the result into a tightly packed RGBA
 * buffer.
 */
#include "framework/image.h"

#include <algorithm>
#include <gdk-pixbuf/gdk-pixbuf.h>

namespace tovi::framework {

std::expected<RgbaImage, std::string> decode_png(std::span<unsigned char const> png)
{
    if (png.empty())
        return std::unexpected(std::string("the program holds no icon image"));
    GError* error = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", &error);
    if (!loader) {
        std::string text = error ? error->message : "no PNG loader";
        g_clear_error(&error);
        return std::unexpected(text);
    }
    // Closing tells the loader that no more data follows, so a truncated image can still fail
    // here. When the write fails the loader is already closed, and the close is skipped.
    bool const written = gdk_pixbuf_loader_write(loader, png.data(), png.size(), &error)
                         && gdk_pixbuf_loader_close(loader, &error);
    if (!written) {
        std::string text = error ? error->message : "invalid PNG data";
        g_clear_error(&error);
        g_object_unref(loader);
        return std::unexpected(text);
    }
    // This pixbuf belongs to the loader and is not released separately.
    GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    if (!pixbuf) {
        g_object_unref(loader);
        return std::unexpected(std::string("invalid PNG data"));
    }
    // Makes a new pixbuf with four channels, even for an image without alpha, and so needs its own
    // unref. FALSE means no colour is turned transparent.
    GdkPixbuf* rgba = gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
    RgbaImage image;
    image.width = std::uint32_t(gdk_pixbuf_get_width(rgba));
    image.height = std::uint32_t(gdk_pixbuf_get_height(rgba));
    int const stride = gdk_pixbuf_get_rowstride(rgba);
    guchar const* pixels = gdk_pixbuf_read_pixels(rgba);
    image.rgba.resize(std::size_t(image.width) * image.height * 4);
    // Rows are copied one by one because the source may pad them up to its stride while the target
    // has no gaps: at 5 pixels wide, row 2 starts at byte 40.
    for (std::uint32_t row = 0; row < image.height; ++row)
        std::copy_n(pixels + std::size_t(row) * stride, image.width * 4, image.rgba.data() + std::size_t(row) * image.width * 4);
    g_object_unref(rgba);
    g_object_unref(loader);
    return image;
}

}
