#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// Base64 in its original alphabet with padding, the form that key files, signatures and
// policy nonces use.
namespace tovi::framework {

std::string encode_base64(std::span<std::uint8_t const> bytes);

// Line breaks inside the text are skipped; anything else outside the alphabet is an error.
std::expected<std::string, std::string> decode_base64(std::string_view text);

}
