#pragma once

#include <array>
#include <string_view>
#include <utility>

// The content type of a file by its name's extension: the one table for the packer that
// builds the embedded asset table and for the server that answers the own origin. Kept
// free of any library so the host tool compiles it on its own.
namespace tovi::framework {

inline constexpr std::array<std::pair<std::string_view, std::string_view>, 13> CONTENT_TYPES { {
    { ".html", "text/html" },
    { ".js", "text/javascript" },
    { ".mjs", "text/javascript" },
    { ".css", "text/css" },
    { ".wav", "audio/wav" },
    { ".json", "application/json" },
    { ".svg", "image/svg+xml" },
    { ".png", "image/png" },
    { ".ico", "image/x-icon" },
    { ".woff2", "font/woff2" },
    { ".woff", "font/woff" },
    { ".txt", "text/plain" },
    { ".wasm", "application/wasm" },
} };

inline constexpr std::string_view UNKNOWN_CONTENT_TYPE = "application/octet-stream";

constexpr std::string_view content_type_for(std::string_view name)
{
    for (auto const& [extension, type] : CONTENT_TYPES) {
        if (name.ends_with(extension))
            return type;
    }
    return UNKNOWN_CONTENT_TYPE;
}

}
