#include "framework/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tovi::framework::text::decode_lossy;
using tovi::framework::text::is_valid_utf8;
using tovi::framework::text::to_ascii_lower;

struct Utf8Case {
    char const* name;
    std::string bytes;
    bool valid;
};

// Long ASCII runs go eight bytes at a time, so each fault is also placed after and inside
// such runs.
TEST(Utf8, ValidAndInvalidSequencesWhereverTheyStand)
{
    std::string const run = "abcdefghijklmnop";
    Utf8Case const cases[] = {
        { "empty", "", true },
        { "short ascii", "hi", true },
        { "long ascii", run + run, true },
        { "two-byte after a run", run + "\xC3\xA9" + run, true },
        { "four-byte at the end", run + "\xF0\x9F\x98\x80", true },
        { "stray continuation after a run", run + "\x80" + run, false },
        { "bad byte at the end of a run", run + "abcdefg\xFF", false },
        { "cut-short sequence at the end", run + "\xE2\x82", false },
        { "overlong slash", run + "\xC0\xAF", false },
        { "surrogate", "\xED\xA0\x80" + run, false },
        { "above U+10FFFF", "\xF4\x90\x80\x80", false },
        { "two-byte inside the first eight bytes", "abc\xC3\xA9" "defgh", true },
        { "NUL characters", std::string("a\0\xC3\xA9\0", 5), true },
        { "bad byte after a NUL", std::string("a\0\xFF", 3), false },
        { "NUL inside a run, bad byte later", run + '\0' + run + "\xC3\xA9\xFF", false },
    };
    for (auto const& test : cases)
        EXPECT_EQ(is_valid_utf8(test.bytes), test.valid) << test.name;
}

TEST(Utf8, LossyDecodingReplacesOnlyTheBadStretch)
{
    EXPECT_EQ(decode_lossy("abcdefghij\xFFklmnopqr"), "abcdefghij\xEF\xBF\xBDklmnopqr");
    EXPECT_EQ(decode_lossy("abcdefgh\xE2\x82"), "abcdefgh\xEF\xBF\xBD");
}

// Bytes beyond ASCII stay as they are, so UTF-8 text is never broken by a locale's table.
TEST(AsciiLower, ChangesOnlyAsciiCapitals)
{
    EXPECT_EQ(to_ascii_lower("Ctrl+Shift+F12 @[`{"), "ctrl+shift+f12 @[`{");
    EXPECT_EQ(to_ascii_lower("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}

}
