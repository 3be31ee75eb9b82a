/*
 * Wraps libsodium's Base64 functions, sizing each buffer up front and trimming it to the real
 * length afterwards.
 */
#include "framework/base64.h"

#include <sodium.h>

namespace tovi::framework {

std::string encode_base64(std::span<std::uint8_t const> bytes)
{
    std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back(); // the terminating NUL that the length counts
    return text;
}

std::expected<std::string, std::string> decode_base64(std::string_view text)
{
    // Decoding never yields more bytes than there are characters, so this size suffices.
    std::string bytes(text.size(), '\0');
    std::size_t length = 0;
    // With a null end pointer, libsodium also fails when trailing text is left unread.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
            "\r\n", &length, nullptr, sodium_base64_VARIANT_ORIGINAL)
        != 0)
        return std::unexpected(std::string("invalid base64 text"));
    bytes.resize(length);
    return bytes;
}

}
