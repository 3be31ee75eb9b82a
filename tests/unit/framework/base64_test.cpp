/*
 * Checks base64 encoding and decoding against one table of fixed pairs, then the decoder's
 * handling of line breaks and malformed text.
 */
#include "framework/base64.h"

#include <gtest/gtest.h>

namespace {

using tovi::framework::decode_base64;
using tovi::framework::encode_base64;

std::span<std::uint8_t const> bytes_of(std::string_view text)
{
    return { reinterpret_cast<std::uint8_t const*>(text.data()), text.size() };
}

TEST(Base64, PaddedOriginalAlphabetBothWays)
{
    // The bytes FB FF split into the values 62, 63 and 60, giving "+/8" and one pad, so both
    // symbols of the alphabet are covered.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "\xfb\xff", "+/8=" },
    };
    for (auto const& [plain, encoded] : cases) {
        EXPECT_EQ(encode_base64(bytes_of(plain)), encoded) << plain;
        EXPECT_EQ(decode_base64(encoded), plain) << encoded;
    }
}

TEST(Base64, LineBreaksAreSkippedAndOtherStrayTextRefused)
{
    EXPECT_EQ(decode_base64("Zm9v\r\nYmFy"), "foobar");
    // An inner space, missing padding, the URL-safe characters, a leading space and data after
    // padding are refused with one text.
    for (std::string_view bad : { "Zm9v YmFy", "Zm9", "Zm9v-_", " Zm9v", "Zg==Zg==" })
        EXPECT_EQ(decode_base64(bad), std::unexpected(std::string("invalid base64 text"))) << bad;
}

}
