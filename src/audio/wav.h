#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovi {

inline constexpr std::size_t WAV_HEADER_SIZE = 44;

// The whole file: RIFF/WAVE, PCM, one channel, 16 bits at `sample_rate`, 44-byte header.
std::vector<std::uint8_t> encode_wav(std::span<float const> samples, std::uint32_t sample_rate);

// One float sample as the file stores it: clamped, scaled by 32767 and truncated.
std::int16_t wav_sample_value(float sample);

}
