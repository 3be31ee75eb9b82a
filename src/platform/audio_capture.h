#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// Microphone input behind a narrow interface: the default input device, its default
// configuration, and a typed input stream that calls back with interleaved samples.
namespace tovi::platform {

enum class SampleFormat { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
    std::uint16_t channels { 1 };
    std::uint32_t sample_rate { 0 };
    SampleFormat format { SampleFormat::F32 };
};

// One buffer of interleaved samples, typed by the stream's format. Only valid during the
// callback.
using InputBuffer = std::variant<std::span<std::int8_t const>, std::span<std::int16_t const>,
                                 std::span<std::int32_t const>, std::span<std::uint8_t const>,
                                 std::span<std::uint16_t const>, std::span<float const>, std::span<double const>>;

using DataCallback = std::function<void(InputBuffer const&)>;
using ErrorCallback = std::function<void(std::string const&)>;

// A built stream. Callbacks run on the audio library's own thread; once stop() (or the
// destructor) has returned, none runs any more.
class InputStream {
public:
    virtual ~InputStream() = default;
    virtual std::expected<void, std::string> play() = 0;
    virtual void stop() = 0;
};

class InputDevice {
public:
    virtual ~InputDevice() = default;
    virtual std::expected<InputConfig, std::string> default_input_config() = 0;
    // `config.format` must be one of the seven formats InputBuffer carries.
    virtual std::expected<std::unique_ptr<InputStream>, std::string>
    build_input_stream(InputConfig const& config, DataCallback on_data, ErrorCallback on_error) = 0;
};

class AudioHost {
public:
    virtual ~AudioHost() = default;
    // Null when there is no default input device (or no sound server to ask).
    virtual std::unique_ptr<InputDevice> default_input_device() = 0;
};

// The PulseAudio host (also served by PipeWire's PulseAudio server).
std::shared_ptr<AudioHost> make_pulse_audio_host();

}
