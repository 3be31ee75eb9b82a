// Pipeline figures, each printed as a ratio against a reference measured in this run:
//   1. the chunker on one hour of 48 kHz speech-like audio (and on one without pauses),
//      against real time, with the cut positions of the straightforward search checked to be
//      the same;
//   2. the capture callback at 48 kHz stereo, against real time (share of one core);
//   3. stop-to-result of a 10 s dictation, against whisper-cli alone on the same chunk
//      (with --tiny-dims also with a model of the real tiny.en size).
#include "audio/recorder_folder.h"
#include "audio/wav.h"
#include "chunking/chunker.h"
#include "framework/log.h"
#include "recording/capture.h"
#include "recording/recording_state.h"
#include "short_mode.h"
#include "test_support/speech_like_audio.h"
#include "unit/recording/fake_audio_host.h"
#include "whisper/whisper.h"

#include <chrono>
#include <cmath>
#include <fstream>
#include <random>

using namespace tovi;
using Clock = std::chrono::steady_clock;

using tovi::test::speech_like;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::pair<std::vector<std::size_t>, double> run_chunker(std::vector<float> const& audio, std::uint32_t rate, CutSearch search)
{
    std::vector<std::size_t> cuts;
    std::size_t const block = rate / 100; // 10 ms buffers, as the capture delivers them
    auto const start = Clock::now();
    Chunker chunker(rate, [&](std::span<float const> chunk) { cuts.push_back(chunk.size()); }, search);
    std::span<float const> all(audio);
    for (std::size_t offset = 0; offset < audio.size(); offset += block)
        chunker.push(all.subspan(offset, std::min(block, audio.size() - offset)));
    chunker.finish();
    return { cuts, seconds_since(start) };
}

void bench_chunker()
{
    std::uint32_t const rate = 48000;
    // Long enough for a few chunks in the short mode.
    double const hour = bench::short_mode() ? 120.0 : 3600.0;
    auto const audio = speech_like(rate, hour, 1);
    auto const [cuts, elapsed] = run_chunker(audio, rate, CutSearch::Incremental);
    auto const [plain_cuts, plain_elapsed] = run_chunker(audio, rate, CutSearch::Plain);
    fmt::print("chunker, {:g} h at 48 kHz: {:.3f} s = {:.0f}x real time (goal 3600x); straightforward search {:.3f} s = "
               "{:.0f}x; {} chunks, cut positions {}\n",
               hour / 3600, elapsed, hour / elapsed, plain_elapsed, hour / plain_elapsed, cuts.size(),
               cuts == plain_cuts ? "identical" : "DIFFERENT");

    // The worst case for the search: no pause at all, so every chunk waits for the forced
    // cut and each pass from 30 to 45 seconds looks at the whole range.
    std::mt19937 random(2);
    std::uniform_real_distribution<float> unit(-0.5f, 0.5f);
    std::vector<float> loud(static_cast<std::size_t>(hour * rate));
    for (auto& sample : loud)
        sample = unit(random);
    auto const [loud_cuts, loud_elapsed] = run_chunker(loud, rate, CutSearch::Incremental);
    auto const [loud_plain_cuts, loud_plain_elapsed] = run_chunker(loud, rate, CutSearch::Plain);
    fmt::print("chunker, {:g} h at 48 kHz without pauses: {:.3f} s = {:.0f}x real time; straightforward search {:.3f} s = "
               "{:.0f}x; {} chunks, cut positions {}\n",
               hour / 3600, loud_elapsed, hour / loud_elapsed, loud_plain_elapsed, hour / loud_plain_elapsed, loud_cuts.size(),
               loud_cuts == loud_plain_cuts ? "identical" : "DIFFERENT");
}

void bench_callback()
{
    std::uint32_t const rate = 48000;
    std::size_t const frames = 480; // 10 ms
    double const seconds = bench::short_mode() ? 1.0 : 600.0;
    std::vector<std::int16_t> i16(frames * 2);
    std::vector<float> f32(frames * 2);
    for (std::size_t i = 0; i < i16.size(); ++i) {
        i16[i] = static_cast<std::int16_t>(10000 * std::sin(i * 0.01));
        f32[i] = static_cast<float>(std::sin(i * 0.01));
    }
    auto measure = [&](auto const& buffer) {
        auto [tx, rx] = SampleChannel::create();
        std::atomic<bool> done { false };
        std::thread drain([&, rx = std::move(rx)]() mutable {
            while (!done.load() || rx.try_recv())
                (void)rx.try_recv();
        });
        std::size_t const calls = static_cast<std::size_t>(seconds * rate / frames);
        auto const start = Clock::now();
        for (std::size_t call = 0; call < calls; ++call)
            on_input_samples(std::span(buffer.data(), buffer.size()), tx, 2);
        auto const elapsed = seconds_since(start);
        done = true;
        drain.join();
        return elapsed;
    };
    auto const i16_time = measure(i16);
    auto const f32_time = measure(f32);
    fmt::print("capture callback, 48 kHz stereo, 10 ms buffers: I16 {:.4f}% of a core, F32 {:.4f}% of a core (goal < 1%)\n",
               100.0 * i16_time / seconds, 100.0 * f32_time / seconds);
}

// `tiny`: the real tiny.en dimensions quantized to q5_0 as the shipped model is, so the
// recognizer costs what the real one costs; otherwise a small model that loads in an instant.
// False when the dictation could not be run.
bool bench_dictation(bool tiny)
{
    if (!std::filesystem::exists(WHISPER_CLI)) {
        fmt::print("stop-to-result: skipped, whisper-cli is not built\n");
        return true;
    }
    test::FakeApp app;
    auto const dims = tiny ? std::string(" --state 384 --heads 6 --layers 4") : std::string();
    auto const model = test::install_generated_model(app, WHISPER_CLI, MODEL_GENERATOR, dims);
    if (!model) {
        fmt::print(stderr, "stop-to-result: the model could not be generated\n");
        return false;
    }
    framework::set_log_stdout_enabled(false);

    std::uint32_t const rate = 16000;
    auto const audio = speech_like(rate, 10.0, 3);
    test::AudioScript script;
    script.config = { 1, rate, platform::SampleFormat::F32 };
    script.feed = [&](platform::DataCallback const& on_data, platform::ErrorCallback const&, std::stop_token stop) {
        for (std::size_t offset = 0; offset < audio.size(); offset += 160)
            on_data(platform::InputBuffer(std::span<float const>(audio.data() + offset, std::min<std::size_t>(160, audio.size() - offset))));
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    app.app_context.services.audio_host = std::make_shared<test::FakeAudioHost>(script);

    auto const wav = app.root() / "same-0000.wav";
    auto const bytes = encode_wav(audio, rate);
    std::ofstream(wav, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    WhisperPaths const paths { WHISPER_CLI, *model };

    int const runs = bench::rounds(5);
    double dictation = 0, alone = 0;
    bool transcribed = true;
    for (int run = 0; run < runs; ++run) {
        auto const id = "bench" + std::to_string(run);
        if (auto started = start_recording(app, id); !started) {
            fmt::print(stderr, "stop-to-result: the recording did not start: {}\n", started.error());
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the whole 10 s is delivered
        auto const start = Clock::now();
        (void)stop_recording();
        auto result = transcribe_recording(id);
        dictation += seconds_since(start);
        if (!result) {
            fmt::print("dictation failed: {}\n", result.error());
            transcribed = false;
        }
        auto const reference = Clock::now();
        if (auto alone_result = whisper_transcribe(paths, wav); !alone_result) {
            fmt::print("whisper-cli failed: {}\n", alone_result.error());
            transcribed = false;
        }
        alone += seconds_since(reference);
    }
    fmt::print("stop-to-result, 10 s dictation ({} generated model, q5_0): {:.3f} s; whisper-cli alone on the same chunk "
               "{:.3f} s; ratio {:.2f}\n",
               tiny ? "tiny.en-sized" : "small", dictation / runs, alone / runs, dictation / alone);
    return transcribed;
}

}

int main(int argc, char** argv)
{
    bench_callback();
    bench_chunker();
    bool ran = bench_dictation(false);
    if (argc > 1 && std::string_view(argv[1]) == "--tiny-dims")
        ran = bench_dictation(true) && ran;
    return ran ? 0 : 1;
}
