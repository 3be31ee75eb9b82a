#pragma once

#include <cstdint>
#include <vector>

namespace tovi::framework {

// Straight (non-premultiplied) RGBA, rows top to bottom, 4 bytes a pixel.
struct RgbaImage {
    std::uint32_t width { 0 };
    std::uint32_t height { 0 };
    std::vector<std::uint8_t> rgba;
};

}
