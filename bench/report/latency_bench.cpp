// Stop-to-text by dictation length: the recording pipeline (capture, chunker, the chunks
// transcribed while the dictation goes on, merge) from the stop to the merged text, against
// whisper-cli alone on one WAV of the same audio. Prints one line a run:
//   latency SECONDS RUN OURS_S ALONE_S
// The recognizer and a generated model of the tiny.en size are the real programs; only the
// microphone is the scripted host of the recording tests, which delivers the audio at
// TOVI_BENCH_SPEEDUP times real time (default 3, a 90 s dictation takes 30 s). Faster than
// that, a chunk is cut quicker than the recognizer finishes the one before it (about 3 s a
// chunk with this model), and the backlog would be counted as stop-to-text, which at the
// speaker's pace it is not.
#include "audio/wav.h"
#include "framework/log.h"
#include "recording/recording_state.h"
#include "test_support/speech_like_audio.h"
#include "unit/recording/fake_audio_host.h"
#include "whisper/whisper.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>

using namespace tovi;
using Clock = std::chrono::steady_clock;

using tovi::test::speech_like;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

}

int main(int argc, char** argv)
{
    if (!std::filesystem::exists(WHISPER_CLI)) {
        std::fprintf(stderr, "whisper-cli is not built (%s)\n", WHISPER_CLI);
        return 2;
    }
    std::vector<double> lengths;
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]).rfind("--", 0) != 0)
            lengths.push_back(std::atof(argv[i]));
    if (lengths.empty())
        lengths = { 5, 30, 90 };
    int const runs = std::getenv("TOVI_BENCH_RUNS") ? std::max(1, std::atoi(std::getenv("TOVI_BENCH_RUNS"))) : 5;
    double const speedup = std::getenv("TOVI_BENCH_SPEEDUP") ? std::max(1.0, std::atof(std::getenv("TOVI_BENCH_SPEEDUP"))) : 3.0;

    test::FakeApp app;
    auto const model = test::install_generated_model(app, WHISPER_CLI, MODEL_GENERATOR, " --state 384 --heads 6 --layers 4");
    if (!model)
        return 1;
    framework::set_log_stdout_enabled(false);
    WhisperPaths const paths { WHISPER_CLI, *model };
    std::uint32_t const rate = 16000;

    for (double const length : lengths) {
        auto const audio = speech_like(rate, length, 3);
        auto const wav = app.root() / "same-0000.wav";
        auto const bytes = encode_wav(audio, rate);
        std::ofstream(wav, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

        std::atomic<bool> delivered { false };
        test::AudioScript script;
        script.config = { 1, rate, platform::SampleFormat::F32 };
        script.feed = [&](platform::DataCallback const& on_data, platform::ErrorCallback const&, std::stop_token stop) {
            auto const start = Clock::now();
            for (std::size_t offset = 0; offset < audio.size() && !stop.stop_requested(); offset += 160) {
                on_data(platform::InputBuffer(std::span<float const>(audio.data() + offset, std::min<std::size_t>(160, audio.size() - offset))));
                std::this_thread::sleep_until(start + std::chrono::duration<double>(offset / (rate * speedup)));
            }
            delivered = true;
            while (!stop.stop_requested())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        app.app_context.services.audio_host = std::make_shared<test::FakeAudioHost>(script);

        for (int run = 0; run < runs; ++run) {
            delivered = false;
            auto const id = "bench" + std::to_string(static_cast<int>(length)) + "-" + std::to_string(run);
            if (auto started = start_recording(app, id); !started) {
                std::fprintf(stderr, "start failed: %s\n", started.error().c_str());
                return 1;
            }
            while (!delivered)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The speaker pauses a moment before pressing stop, as people do.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            auto const start = Clock::now();
            (void)stop_recording();
            auto result = transcribe_recording(id);
            double const ours = seconds_since(start);
            if (!result)
                std::fprintf(stderr, "dictation failed: %s\n", result.error().c_str());
            auto const reference = Clock::now();
            auto alone_result = whisper_transcribe(paths, wav);
            double const alone = seconds_since(reference);
            if (!alone_result)
                std::fprintf(stderr, "whisper-cli failed: %s\n", alone_result.error().c_str());
            std::printf("latency %g %d %.4f %.4f\n", length, run, ours, alone);
            std::fflush(stdout);
        }
    }
}
