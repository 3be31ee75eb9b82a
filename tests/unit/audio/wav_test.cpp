/*
 * Pins down the bytes that encode_wav() writes, from float samples as 16-bit mono and from integer
 * samples in a given format. The tests read header fields back at fixed offsets with two small
 * little-endian readers, then look at the samples that start at byte 44. The last check ties both
 * forms together through wav_sample_value().
 */
#include "audio/wav.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>

using namespace tovi;

namespace {

// The top byte is cast before its shift because a value of 0x80 or more, moved up by 24 bits,
// would not fit in a signed int. The caller must make sure that four bytes follow the offset.
std::uint32_t u32_at(std::vector<std::uint8_t> const& bytes, std::size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}
std::uint16_t u16_at(std::vector<std::uint8_t> const& bytes, std::size_t offset)
{
    return static_cast<std::uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

}

TEST(EncodeWav, WritesTheCanonicalHeader)
{
    auto const bytes = encode_wav(std::vector<float>(16000, 0.0f), 16000);
    // 16000 samples of 2 bytes are 32000 bytes, plus 44 of header. The RIFF size below leaves out
    // the first 8 bytes, which gives 32036.
    ASSERT_EQ(bytes.size(), 32044u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    EXPECT_EQ(u32_at(bytes, 4), 32036u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(u32_at(bytes, 16), 16u);
    EXPECT_EQ(u16_at(bytes, 20), 1u);
    EXPECT_EQ(u16_at(bytes, 22), 1u);
    EXPECT_EQ(u32_at(bytes, 24), 16000u);
    EXPECT_EQ(u32_at(bytes, 28), 32000u);
    EXPECT_EQ(u16_at(bytes, 32), 2u);
    EXPECT_EQ(u16_at(bytes, 34), 16u);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "data", 4), 0);
    EXPECT_EQ(u32_at(bytes, 40), 32000u);

    // No samples still give a complete header, and the byte rate follows from the format alone:
    // 48000 * 2 = 96000.
    auto const empty = encode_wav({}, 48000);
    ASSERT_EQ(empty.size(), 44u);
    EXPECT_EQ(u32_at(empty, 4), 36u);
    EXPECT_EQ(u32_at(empty, 40), 0u);
    EXPECT_EQ(u32_at(empty, 28), 96000u);
    EXPECT_EQ(u32_at(encode_wav({}, 44100), 28), 88200u);
}

TEST(EncodeWav, ClampsScalesAndTruncatesEachSample)
{
    std::vector<float> const samples { 0.5f, -0.5f, 1.5f, -1.5f, 0.99999f, 1.0f, -1.0f, 0.0f,
                                       std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::infinity() };
    // Values are clamped to -1 to 1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5
    // and so 16383, and -0.5 gives -16383. Minus infinity is clamped like -1.5 and ends at -32767,
    // not -32768, and NaN becomes silence.
    std::vector<std::int16_t> const expected { 16383, -16383, 32767, -32767, 32766, 32767, -32767, 0, 0, -32767 };
    auto const bytes = encode_wav(samples, 16000);
    ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
    for (std::size_t index = 0; index < samples.size(); ++index)
        EXPECT_EQ(static_cast<std::int16_t>(u16_at(bytes, 44 + 2 * index)), expected[index]) << index;
}

// The sounds of the interface are stereo 24-bit: every field that depends on the format and
// the three-byte little-endian samples, negative ones included.
TEST(EncodeWav, WritesIntegerSamplesInTheGivenFormat)
{
    auto const bytes = encode_wav({ .channels = 2, .bits_per_sample = 24, .sample_rate = 48000 },
                                  std::vector<std::int32_t> { 1, -1, 8388607, -8388607, 5 });
    ASSERT_EQ(bytes.size(), 44u + 2 * 6); // the last frame, short of a channel, is left out
    EXPECT_EQ(u32_at(bytes, 4), 36u + 12);
    EXPECT_EQ(u16_at(bytes, 22), 2u);
    EXPECT_EQ(u32_at(bytes, 24), 48000u);
    EXPECT_EQ(u32_at(bytes, 28), 48000u * 6);
    EXPECT_EQ(u16_at(bytes, 32), 6u);
    EXPECT_EQ(u16_at(bytes, 34), 24u);
    EXPECT_EQ(u32_at(bytes, 40), 12u);
    std::vector<std::uint8_t> const samples(bytes.begin() + 44, bytes.end());
    // Each value keeps its three low bytes, lowest first. -8388607 is 0xFF800001 in 32 bits and is
    // written as 01 00 80.
    EXPECT_EQ(samples, (std::vector<std::uint8_t> { 0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x01, 0x00, 0x80 }));

    // The float form is this one at 16 bits, one channel.
    std::vector<float> const floats { 0.5f, -0.25f };
    EXPECT_EQ(encode_wav(floats, 16000),
              encode_wav({ .sample_rate = 16000 }, std::vector<std::int32_t> { wav_sample_value(0.5f), wav_sample_value(-0.25f) }));
}
