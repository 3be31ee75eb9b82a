// Writes the interface's three sounds as plain PCM WAV files (44-byte header, no extra
// chunks): start.wav, stop.wav and paste.wav in the folder given as the only argument.
// The formats and frame counts are fixed: the interface and the tests rely on them.

#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

namespace {

struct SoundFormat {
    char const* file_name;
    std::uint16_t channels;
    std::uint16_t bits_per_sample;
    std::uint32_t sample_rate;
    std::uint32_t frames;
};

constexpr SoundFormat START_SOUND { "start.wav", 1, 16, 44100, 15876 };
constexpr SoundFormat STOP_SOUND { "stop.wav", 1, 16, 44100, 7275 };
constexpr SoundFormat PASTE_SOUND { "paste.wav", 2, 24, 48000, 35052 };

constexpr double TAU = 2.0 * std::numbers::pi;

// A struck note: a few milliseconds of rise, then an exponential ring-out.
double strike_envelope(double since_onset, double attack, double decay)
{
    if (since_onset < 0)
        return 0;
    if (since_onset < attack)
        return std::sin(0.5 * std::numbers::pi * since_onset / attack);
    return std::exp(-(since_onset - attack) / decay);
}

// The time of the last frame, which the tail fade brings to exact zero.
double last_frame_time(SoundFormat const& format)
{
    return double(format.frames - 1) / format.sample_rate;
}

// Every sound ends at exact silence so that playback never finishes on a click.
double tail_fade(double time, double duration, double fade)
{
    double const remaining = duration - time;
    if (remaining >= fade)
        return 1;
    return std::max(0.0, remaining / fade);
}

// A soft bell-like tone: the fundamental with a quiet octave and twelfth.
double chime(double frequency, double time)
{
    return std::sin(TAU * frequency * time) + 0.18 * std::sin(TAU * 2 * frequency * time)
        + 0.06 * std::sin(TAU * 3 * frequency * time);
}

// Rising two-note chime, E5 then A5, the second note entering while the first rings.
std::vector<std::vector<double>> render_start(SoundFormat const& format)
{
    std::vector<double> samples(format.frames);
    double const duration = last_frame_time(format);
    for (std::uint32_t frame = 0; frame < format.frames; ++frame) {
        double const time = double(frame) / format.sample_rate;
        double const first = strike_envelope(time, 0.006, 0.07) * chime(659.26, time);
        double const second = strike_envelope(time - 0.11, 0.006, 0.09) * chime(880.0, time);
        samples[frame] = 0.30 * (first + second) * tail_fade(time, duration, 0.03);
    }
    return { samples };
}

// Short falling blip: a glide from A5 down to A4, its phase accumulated so the glide is smooth.
std::vector<std::vector<double>> render_stop(SoundFormat const& format)
{
    std::vector<double> samples(format.frames);
    double const duration = last_frame_time(format);
    double phase = 0;
    for (std::uint32_t frame = 0; frame < format.frames; ++frame) {
        double const time = double(frame) / format.sample_rate;
        double const frequency = 440.0 * std::pow(2.0, 1.0 - std::min(1.0, time / (0.6 * duration)));
        phase += TAU * frequency / format.sample_rate;
        double const tone = std::sin(phase) + 0.12 * std::sin(2 * phase);
        samples[frame] = 0.32 * tone * strike_envelope(time, 0.005, 0.05) * tail_fade(time, duration, 0.025);
    }
    return { samples };
}

// A gentle bright tick: a very short high click over a soft G6 that rings out, the two
// channels slightly apart in level and time so it sits a little wide.
std::vector<std::vector<double>> render_paste(SoundFormat const& format)
{
    std::vector<std::vector<double>> channels(format.channels, std::vector<double>(format.frames));
    double const duration = last_frame_time(format);
    for (std::uint32_t channel = 0; channel < format.channels; ++channel) {
        double const offset = channel == 0 ? 0.0 : 0.0004;
        double const level = channel == 0 ? 1.0 : 0.9;
        for (std::uint32_t frame = 0; frame < format.frames; ++frame) {
            double const time = double(frame) / format.sample_rate - offset;
            double const click = strike_envelope(time, 0.0008, 0.012)
                * (std::sin(TAU * 3136.0 * time) + 0.5 * std::sin(TAU * 4700.0 * time));
            double const ring = strike_envelope(time, 0.002, 0.14) * chime(1567.98, time);
            channels[channel][frame]
                = level * (0.16 * click + 0.18 * ring) * tail_fade(time + offset, duration, 0.05);
        }
    }
    return channels;
}

// The channels interleaved frame by frame, each sample rounded to the nearest step of the
// format's full scale.
std::vector<std::int32_t> quantize(SoundFormat const& format, std::vector<std::vector<double>> const& channels)
{
    double const full_scale = double((1u << (format.bits_per_sample - 1)) - 1);
    std::vector<std::int32_t> samples;
    samples.reserve(std::size_t(format.frames) * channels.size());
    for (std::uint32_t frame = 0; frame < format.frames; ++frame) {
        for (auto const& channel : channels)
            samples.push_back(std::int32_t(std::lround(std::clamp(channel[frame], -1.0, 1.0) * full_scale)));
    }
    return samples;
}

bool write_sound(std::string const& folder, SoundFormat const& format,
                 std::vector<std::vector<double>> const& channels)
{
    std::string const path = folder + "/" + format.file_name;
    auto const bytes = tovi::encode_wav(
        { .channels = format.channels, .bits_per_sample = format.bits_per_sample, .sample_rate = format.sample_rate },
        quantize(format, channels));
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<char const*>(bytes.data()), std::streamsize(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_sounds: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_sounds OUTPUT_FOLDER\n");
        return 2;
    }
    std::string const folder = argv[1];
    bool const written = write_sound(folder, START_SOUND, render_start(START_SOUND))
        && write_sound(folder, STOP_SOUND, render_stop(STOP_SOUND))
        && write_sound(folder, PASTE_SOUND, render_paste(PASTE_SOUND));
    return written ? 0 : 1;
}
