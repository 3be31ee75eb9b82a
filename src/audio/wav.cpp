/*
 * Builds complete WAV files in memory from integer or float samples. Both encode_wav forms first
 * get a buffer from wav_with_header, sized for header and data together, and then fill the part
 * after the header. All numbers are stored lowest byte first by shifting, so the result does not
 * depend on the byte order of the machine.
 */
#include "audio/wav.h"

#include <algorithm>
#include <cmath>

namespace tovi {

namespace {

void put_u16(std::uint8_t* out, std::uint16_t value)
{
    out[0] = static_cast<std::uint8_t>(value);
    out[1] = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t value)
{
    for (int byte = 0; byte < 4; ++byte)
        out[byte] = static_cast<std::uint8_t>(value >> (8 * byte));
}

// The file with its header written and room for `frames` frames after it.
std::vector<std::uint8_t> wav_with_header(WavFormat const& format, std::size_t frames)
{
    // Bytes in one frame: 2 channels of 16 bits give 2 * 2 = 4.
    auto const block_align = static_cast<std::uint32_t>(format.channels * (format.bits_per_sample / 8));
    auto const data_size = static_cast<std::uint32_t>(frames * block_align);
    std::vector<std::uint8_t> bytes(WAV_HEADER_SIZE + frames * block_align);
    auto* out = bytes.data();
    std::copy_n("RIFF", 4, out);
    // This size leaves out the first 8 bytes of the file, so it is the 44-byte header less 8, plus
    // the data.
    put_u32(out + 4, data_size + 36);
    std::copy_n("WAVE", 4, out + 8);
    std::copy_n("fmt ", 4, out + 12);
    put_u32(out + 16, 16);
    put_u16(out + 20, 1); // integer PCM
    put_u16(out + 22, format.channels);
    put_u32(out + 24, format.sample_rate);
    // Bytes a second: 16000 frames of 2 bytes give 32000.
    put_u32(out + 28, format.sample_rate * block_align);
    put_u16(out + 32, static_cast<std::uint16_t>(block_align));
    put_u16(out + 34, format.bits_per_sample);
    std::copy_n("data", 4, out + 36);
    put_u32(out + 40, data_size);
    return bytes;
}

}

std::int16_t wav_sample_value(float sample)
{
    float const scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    // clamp lets NaN through, and casting NaN to an integer is undefined, so it must be caught
    // before the cast. An ordinary value such as 0.5 becomes 16383.5 and is cut to 16383.
    if (std::isnan(scaled))
        return 0;
    // Truncation toward zero with saturation; after the clamp only NaN needs care.
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<std::int16_t>(scaled);
}

std::vector<std::uint8_t> encode_wav(WavFormat const& format, std::span<std::int32_t const> samples)
{
    // A channel count of 0 would divide by zero. Such a format has 0-byte frames, so the result is
    // the header alone.
    std::size_t const channels = std::max<std::size_t>(format.channels, 1);
    // The division rounds down: 5 samples in 2 channels give room for 2 frames, and the loop stops
    // at the fifth sample.
    auto bytes = wav_with_header(format, samples.size() / channels);
    std::size_t const sample_size = format.bits_per_sample / 8;
    auto* out = bytes.data() + WAV_HEADER_SIZE;
    auto* const end = bytes.data() + bytes.size();
    for (std::int32_t sample : samples) {
        if (out + sample_size > end)
            break; // a last frame with some channels missing is left out
        // The unsigned cast keeps the two's complement bits, so -2 in 16 bits is written as FE FF.
        for (std::size_t byte = 0; byte < sample_size; ++byte)
            *out++ = static_cast<std::uint8_t>(static_cast<std::uint32_t>(sample) >> (8 * byte));
    }
    return bytes;
}

std::vector<std::uint8_t> encode_wav(std::span<float const> samples, std::uint32_t sample_rate)
{
    auto bytes = wav_with_header({ .channels = 1, .bits_per_sample = 16, .sample_rate = sample_rate }, samples.size());
    auto* sample_bytes = bytes.data() + WAV_HEADER_SIZE;
    for (float sample : samples) {
        put_u16(sample_bytes, static_cast<std::uint16_t>(wav_sample_value(sample)));
        sample_bytes += 2;
    }
    return bytes;
}

}
