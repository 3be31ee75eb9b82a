#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace tovi {

inline constexpr std::size_t WAV_HEADER_SIZE = 44;

// Integer PCM: `bits_per_sample` is 8, 16, 24 or 32.
struct WavFormat {
    std::uint16_t channels { 1 };
    std::uint16_t bits_per_sample { 16 };
    std::uint32_t sample_rate { 16000 };
};

// The whole file: RIFF/WAVE, integer PCM, 44-byte header. `samples` are interleaved, one
// value a channel a frame, each already in the format's range; the lowest bytes are written.
std::vector<std::uint8_t> encode_wav(WavFormat const& format, std::span<std::int32_t const> samples);

// One channel, 16 bits at `sample_rate`, each sample as wav_sample_value gives it.
std::vector<std::uint8_t> encode_wav(std::span<float const> samples, std::uint32_t sample_rate);

// One float sample as the file stores it: clamped, scaled by 32767 and truncated.
std::int16_t wav_sample_value(float sample);

}
