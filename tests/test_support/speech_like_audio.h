#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace tovi::test {

// Bursts of noise at speech levels with faint pauses between them, so the chunker finds
// its cuts as it does in speech; the same seed gives the same audio.
inline std::vector<float> speech_like(std::uint32_t rate, double seconds, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> talk(1.0, 6.0), pause(0.1, 1.5), level(0.05, 0.6), faint(0.0, 0.02);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::vector<float> audio;
    audio.reserve(static_cast<std::size_t>(seconds * rate) + rate * 8);
    while (audio.size() < seconds * rate) {
        auto const loud = static_cast<float>(level(random));
        for (auto n = static_cast<std::size_t>(talk(random) * rate); n > 0; --n)
            audio.push_back(loud * unit(random));
        auto const soft = static_cast<float>(faint(random));
        for (auto n = static_cast<std::size_t>(pause(random) * rate); n > 0; --n)
            audio.push_back(soft * unit(random));
    }
    audio.resize(static_cast<std::size_t>(seconds * rate));
    return audio;
}

}
