// A stand-in for the generated asset table and icon, compiled only when the build has no
// asset step: one uncompressed-size page, brotli-compressed at first use.
#include "config/embedded_assets.h"
#include "config/embedded_icon.h"

#include <brotli/encode.h>
#include <string>
#include <vector>

namespace tovi {

namespace {

constexpr std::string_view PAGE = R"(<!doctype html>
<html lang="en"><head><meta charset="UTF-8"><title>Tovi</title>
<style nonce="__TOVI_NONCE__">body{font-family:sans-serif;margin:2em}
@media (max-width:200px),(max-height:200px){body{background:transparent!important}}</style>
</head><body><div id="root"><p>Tovi (interface not built)</p></div></body></html>
)";

// Compresses the page on the first call and keeps the bytes in a function-local static, so later
// calls return the same buffer and pointers into it stay valid while the program runs.
std::vector<unsigned char> const& compressed_page()
{
    static std::vector<unsigned char> const bytes = [] {
        std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(PAGE.size()));
        // The size goes in as the capacity of the buffer and comes back as the number of bytes
        // written, which the resize then cuts the buffer to.
        std::size_t size = out.size();
        BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, PAGE.size(),
                              reinterpret_cast<std::uint8_t const*>(PAGE.data()), &size, out.data());
        out.resize(size);
        return out;
    }();
    return bytes;
}

}

framework::EmbeddedAssets embedded_assets()
{
    auto const& page = compressed_page();
    framework::EmbeddedAssets assets;
    // The two lengths differ: first the compressed bytes, then the page as it is once unpacked.
    assets.assets.push_back({ "/index.html", "text/html", page.data(), page.size(), PAGE.size() });
    // Assigning an empty value still creates the key for the page.
    assets.page_hashes["/index.html"] = {};
    return assets;
}

std::span<unsigned char const> embedded_icon_png() { return {}; }

std::span<EmbeddedIconImage const> embedded_icon_set() { return {}; }

}
