#pragma once

#include "framework/log.h"
#include "platform/audio_capture.h"
#include "recording/recording_state.h"
#include "test_support/fake_app.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>

namespace tovi::test {

// A scripted audio host: the stream's feeder runs on a thread of its own, as the audio
// library's callback thread would, until the stream is stopped.
struct AudioScript {
    bool has_device { true };
    std::optional<std::string> config_error;
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    platform::InputConfig config { 1, 16000, platform::SampleFormat::F32 };
    bool throw_on_stop { false }; // the first stop() throws, as a failing library might
    std::function<void(platform::DataCallback const&, platform::ErrorCallback const&, std::stop_token)> feed;
};

class FakeInputStream final : public platform::InputStream {
public:
    FakeInputStream(AudioScript const& script, platform::DataCallback on_data, platform::ErrorCallback on_error)
        : m_script(script)
        , m_on_data(std::move(on_data))
        , m_on_error(std::move(on_error))
    {
    }
    ~FakeInputStream() override { stop(); }

    std::expected<void, std::string> play() override
    {
        if (m_script.play_error)
            return std::unexpected(*m_script.play_error);
        if (m_script.feed)
            m_feeder = std::jthread([this](std::stop_token stop) { m_script.feed(m_on_data, m_on_error, stop); });
        return {};
    }
    void stop() override
    {
        if (m_script.throw_on_stop) {
            m_script.throw_on_stop = false;
            stop();
            throw std::runtime_error("stream release failed");
        }
        if (m_feeder.joinable()) {
            m_feeder.request_stop();
            m_feeder.join();
        }
    }

private:
    AudioScript m_script;
    platform::DataCallback m_on_data;
    platform::ErrorCallback m_on_error;
    std::jthread m_feeder;
};

class FakeInputDevice final : public platform::InputDevice {
public:
    explicit FakeInputDevice(AudioScript script)
        : m_script(std::move(script))
    {
    }
    std::expected<platform::InputConfig, std::string> default_input_config() override
    {
        if (m_script.config_error)
            return std::unexpected(*m_script.config_error);
        return m_script.config;
    }
    std::expected<std::unique_ptr<platform::InputStream>, std::string>
    build_input_stream(platform::InputConfig const&, platform::DataCallback on_data, platform::ErrorCallback on_error) override
    {
        if (m_script.build_error)
            return std::unexpected(*m_script.build_error);
        return std::unique_ptr<platform::InputStream>(new FakeInputStream(m_script, std::move(on_data), std::move(on_error)));
    }

private:
    AudioScript m_script;
};

class FakeAudioHost final : public platform::AudioHost {
public:
    explicit FakeAudioHost(AudioScript script)
        : m_script(std::move(script))
    {
    }
    std::unique_ptr<platform::InputDevice> default_input_device() override
    {
        ++opened;
        if (!m_script.has_device)
            return nullptr;
        return std::make_unique<FakeInputDevice>(m_script);
    }
    std::atomic<int> opened { 0 };

private:
    AudioScript m_script;
};

// Samples the latest constant feed (counted from its creation) has delivered so far, so a test can stop a recording only
// once the microphone has said all it was scripted to say, however slow the machine is.
inline std::atomic<std::size_t> FED_SAMPLES { 0 };

inline void wait_until_fed(std::size_t total)
{
    for (int attempt = 0; attempt < 2000 && FED_SAMPLES.load() < total; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// Feeds `total` mono float samples of `sample` in blocks of `block`, then waits for the stop.
inline auto feed_constant(std::size_t total, float sample = 0.1f, std::size_t block = 1600)
{
    FED_SAMPLES.store(0);
    return [=](platform::DataCallback const& on_data, platform::ErrorCallback const&, std::stop_token stop) {
        std::vector<float> buffer(block, sample);
        for (std::size_t sent = 0; sent < total && !stop.stop_requested(); sent += block) {
            auto const count = std::min(block, total - sent);
            on_data(platform::InputBuffer(std::span<float const>(buffer.data(), count)));
            FED_SAMPLES.fetch_add(count);
        }
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
}

// Sends the process log to a file of its own for the life of the object.
class LogCapture {
public:
    LogCapture()
    {
        (void)framework::open_log_file(m_dir.path() / "tovi.log");
    }
    ~LogCapture() { framework::close_log_file(); }
    std::string text() const
    {
        std::ifstream in(m_dir.path() / "tovi.log");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    bool contains(std::string const& needle) const { return text().find(needle) != std::string::npos; }

private:
    TempDir m_dir;
};

// Puts a recognizer and a scripted model where the resource folder of `app` expects them.
inline void install_recognizer(FakeApp& app, std::filesystem::path const& binary, std::string const& model_script)
{
    auto const whisper = app.resource_dir() / "resources" / "whisper";
    std::filesystem::create_directories(whisper / "bin" / "linux-x64");
    std::filesystem::create_directories(whisper / "models");
    std::error_code ignored;
    std::filesystem::remove(whisper / "bin" / "linux-x64" / "whisper-cli", ignored);
    std::filesystem::create_symlink(binary, whisper / "bin" / "linux-x64" / "whisper-cli");
    std::ofstream(whisper / "models" / "ggml-tiny.en-q5_0.bin") << model_script;
}

// Installs the real recognizer `cli` for `app` with a model made by the tests' generator
// (`generator`, given `dimensions` as extra arguments) and quantized to q5_0 by the
// recognizer's own tool; the model's path, or nothing when a step failed.
inline std::optional<std::filesystem::path> install_generated_model(FakeApp& app, std::filesystem::path const& cli,
                                                                    std::string const& generator,
                                                                    std::string const& dimensions)
{
    install_recognizer(app, cli, "");
    auto const model = app.resource_dir() / "resources" / "whisper" / "models" / "ggml-tiny.en-q5_0.bin";
    auto const generated = app.root() / "generated.bin";
    if (std::system(("python3 " + generator + " " + generated.string() + dimensions).c_str()) != 0)
        return std::nullopt;
    auto const quantize = cli.parent_path() / "whisper-quantize";
    auto const command = quantize.string() + " " + generated.string() + " " + model.string() + " q5_0 >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return std::nullopt;
    return model;
}

inline std::size_t count_wav_files(std::filesystem::path const& folder)
{
    std::size_t count = 0;
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(folder, error))
        count += entry.path().extension() == ".wav";
    return count;
}

}
