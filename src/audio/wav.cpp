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

}

std::int16_t wav_sample_value(float sample)
{
    float const scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
    if (std::isnan(scaled))
        return 0;
    // Truncation toward zero with saturation; after the clamp only NaN needs care.
    if (scaled >= 32767.0f)
        return 32767;
    if (scaled <= -32768.0f)
        return -32768;
    return static_cast<std::int16_t>(scaled);
}

std::vector<std::uint8_t> encode_wav(std::span<float const> samples, std::uint32_t sample_rate)
{
    auto const data_size = static_cast<std::uint32_t>(samples.size() * 2);
    std::vector<std::uint8_t> bytes(WAV_HEADER_SIZE + samples.size() * 2);
    auto* out = bytes.data();
    std::copy_n("RIFF", 4, out);
    put_u32(out + 4, data_size + 36);
    std::copy_n("WAVE", 4, out + 8);
    std::copy_n("fmt ", 4, out + 12);
    put_u32(out + 16, 16);
    put_u16(out + 20, 1);
    put_u16(out + 22, 1);
    put_u32(out + 24, sample_rate);
    put_u32(out + 28, sample_rate * 2);
    put_u16(out + 32, 2);
    put_u16(out + 34, 16);
    std::copy_n("data", 4, out + 36);
    put_u32(out + 40, data_size);
    auto* sample_bytes = out + WAV_HEADER_SIZE;
    for (float sample : samples) {
        put_u16(sample_bytes, static_cast<std::uint16_t>(wav_sample_value(sample)));
        sample_bytes += 2;
    }
    return bytes;
}

}
