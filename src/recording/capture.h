#pragma once

#include "chunking/chunker.h"
#include "framework/channel.h"
#include "platform/audio_capture.h"
#include "framework/join_handle.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace tovi {

struct StopMessage { };
using StopChannel = framework::Channel<StopMessage>;

// Ready with the stream's sample rate, or the reason the capture could not start.
using CaptureReport = std::expected<std::uint32_t, std::string>;
using ReportChannel = framework::Channel<CaptureReport>;

// Members end in the reverse of their order: the stop sender goes first, which ends the
// capture, and only then is the capture thread joined.
struct MicrophoneHandle {
    framework::JoinHandle<void> capture_thread;
    StopChannel::Sender stop_tx;
    std::uint32_t sample_rate { 0 };
};

struct RunningStream {
    std::unique_ptr<platform::InputStream> stream;
    std::uint32_t sample_rate { 0 };
};

// The capture opens the default input device of `host` (none at all reads as no device).
std::expected<MicrophoneHandle, std::string> start_microphone_thread(std::shared_ptr<platform::AudioHost> host,
                                                                     SampleChannel::Sender samples);
void microphone_thread_main(std::shared_ptr<platform::AudioHost> host, SampleChannel::Sender samples,
                            ReportChannel::Sender report, StopChannel::Receiver stop);
std::expected<RunningStream, std::string> open_input_stream(platform::AudioHost* host, SampleChannel::Sender samples);

template<typename T>
float sample_to_float(T sample)
{
    if constexpr (std::is_same_v<T, std::int8_t>)
        return static_cast<float>(sample) * 0.0078125f;
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return static_cast<float>(sample) * 0.000030517578125f;
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return static_cast<float>(sample) * 4.656612873077393e-10f;
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return static_cast<float>(static_cast<std::int8_t>(static_cast<std::uint8_t>(sample - 128))) * 0.0078125f;
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(sample - 32768)))
            * 0.000030517578125f;
    else if constexpr (std::is_same_v<T, float>)
        return sample;
    else
        return static_cast<float>(sample);
}

// Interleaved samples of `channels` (two or more) channels become one mono block: each whole
// frame's samples, converted, summed in channel order from negative zero and divided by the
// channel count; a partial frame at the end is dropped. Converting in the same pass lets the
// data callback allocate only the block.
template<typename T>
SampleBlock downmix_to_mono(std::span<T const> samples, std::uint16_t channels)
{
    std::size_t const frames = samples.size() / channels;
    float const divisor = static_cast<float>(channels);
    SampleBlock block(frames);
    auto const* sample = samples.data();
    for (std::size_t frame = 0; frame < frames; ++frame) {
        float sum = -0.0f;
        for (std::uint16_t channel = 0; channel < channels; ++channel)
            sum += sample_to_float(*sample++);
        block[frame] = sum / divisor;
    }
    return block;
}

// One buffer of the stream's type becomes one mono block.
template<typename T>
SampleBlock convert_input_block(std::span<T const> samples, std::uint16_t channels)
{
    if (channels >= 2)
        return downmix_to_mono(samples, channels);
    SampleBlock block(samples.size());
    for (std::size_t index = 0; index < samples.size(); ++index)
        block[index] = sample_to_float(samples[index]);
    return block;
}

// The data callback: never waits and never logs; a closed channel drops the block.
template<typename T>
void on_input_samples(std::span<T const> samples, SampleChannel::Sender const& sender, std::uint16_t channels)
{
    sender.send(SampleMessage(convert_input_block(samples, channels)));
}

void on_input_stream_error(std::string const& error);

}
