#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace tovi::framework {

// Straight (non-premultiplied) RGBA, rows top to bottom, 4 bytes a pixel.
struct RgbaImage {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;
};

// Decodes a PNG into straight RGBA; the decoder's text when the bytes are no PNG.
std::expected<RgbaImage, std::string> decode_png(std::span<unsigned char const> png);

}
