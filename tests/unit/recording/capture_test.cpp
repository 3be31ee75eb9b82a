/*
 * Checks the path of microphone samples from raw device formats to mono float blocks, and the life
 * of the thread that captures them. The first tests call the conversion and downmix functions
 * directly with exact expected values. The CaptureStart tests run a real capture thread on a
 * scripted audio host and read what it sends through a sample channel. They cover failed starts
 * and the ways to end a capture: a stop message, a released stop sender, a dropped handle and a
 * dropped recording. The last test asks the PulseAudio host for a device when no server can be
 * reached.
 */
#include "recording/capture.h"
#include "unit/recording/fake_audio_host.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

using namespace tovi;
using namespace tovi::test;
using platform::SampleFormat;

// Every row of the conversion table, including the ends of each range.
TEST(SampleConversion, FollowsTheFormatTable)
{
    // Signed samples are divided by half their range, so the low end is exactly -1 and the high
    // end falls just short of 1: 127 / 128 = 0.9921875.
    EXPECT_EQ(sample_to_float<std::int8_t>(-128), -1.0f);
    EXPECT_EQ(sample_to_float<std::int8_t>(127), 0.9921875f);
    EXPECT_EQ(sample_to_float<std::int8_t>(64), 0.5f);
    EXPECT_EQ(sample_to_float<std::int16_t>(-32768), -1.0f);
    EXPECT_EQ(sample_to_float<std::int16_t>(16384), 0.5f);
    EXPECT_EQ(sample_to_float<std::int16_t>(32767), 32767.0f / 32768.0f);
    EXPECT_EQ(sample_to_float<std::int32_t>(std::numeric_limits<std::int32_t>::min()), -1.0f);
    // The largest values round to 2^31 on the way to float and give exactly 1.0.
    EXPECT_EQ(sample_to_float<std::int32_t>(std::numeric_limits<std::int32_t>::max()), 1.0f);
    EXPECT_EQ(sample_to_float<std::int32_t>(1 << 30), 0.5f);
    // Unsigned samples are first centred on their midpoint: 0 gives (0 - 128) / 128 = -1, 128
    // gives 0, and 255 gives 127 / 128.
    EXPECT_EQ(sample_to_float<std::uint8_t>(0), -1.0f);
    EXPECT_EQ(sample_to_float<std::uint8_t>(128), 0.0f);
    EXPECT_EQ(sample_to_float<std::uint8_t>(255), 0.9921875f);
    EXPECT_EQ(sample_to_float<std::uint16_t>(0), -1.0f);
    EXPECT_EQ(sample_to_float<std::uint16_t>(32768), 0.0f);
    EXPECT_EQ(sample_to_float<std::uint16_t>(65535), 32767.0f / 32768.0f);
    EXPECT_EQ(sample_to_float<float>(0.3f), 0.3f);
    EXPECT_EQ(sample_to_float<float>(1.5f), 1.5f); // no clamping
    EXPECT_EQ(sample_to_float<double>(0.1), 0.1f);
}

// One row of the downmix table. `samples` holds interleaved frames of `channels` values, and
// `mono` the expected result. `name` becomes part of the test's name, so it may contain just
// letters, digits and underscores.
struct DownmixCase {
    char const* name;
    std::vector<float> samples;
    std::uint16_t channels;
    std::vector<float> mono;
};

class Downmix : public testing::TestWithParam<DownmixCase> { };

TEST_P(Downmix, AveragesWholeFramesAndDropsAPartialOne)
{
    auto const& row = GetParam();
    // The vectors are compared exactly, with no tolerance, so a change in the order of additions
    // or in the rounding can fail a row.
    EXPECT_EQ(downmix_to_mono<float>(row.samples, row.channels), row.mono);
    // The data callback's path mixes with the same loop.
    EXPECT_EQ(convert_input_block<float>(row.samples, row.channels), row.mono);
}

INSTANTIATE_TEST_SUITE_P(Cases, Downmix,
                         testing::Values(DownmixCase { "stereo_partial", { 0.5f, -0.5f, 1.0f, 0.0f, 0.25f }, 2, { 0.0f, 0.5f } },
                                         DownmixCase { "four_channels", { 1.0f, 1.0f, 1.0f, 0.0f }, 4, { 0.75f } },
                                         DownmixCase { "less_than_a_frame", { 0.5f }, 2, {} },
                                         DownmixCase { "three_channels", { 0.3f, 0.3f, 0.3f }, 3, { (0.3f + 0.3f + 0.3f) / 3.0f } }),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ConvertInputBlock, SendsMonoUnchangedAfterConversion)
{
    std::vector<std::int16_t> samples { -32768, 0, 16384 };
    EXPECT_EQ(convert_input_block<std::int16_t>(samples, 1), (std::vector<float> { -1.0f, 0.0f, 0.5f }));
    std::vector<std::uint8_t> bytes { 0, 128, 255 };
    EXPECT_EQ(convert_input_block<std::uint8_t>(bytes, 1), (std::vector<float> { -1.0f, 0.0f, 0.9921875f }));
    // Conversion and mixing together: (-1 + 0) / 2 = -0.5 and (0.5 + 0.5) / 2 = 0.5.
    std::vector<std::int16_t> stereo { -32768, 0, 16384, 16384 };
    EXPECT_EQ(convert_input_block<std::int16_t>(stereo, 2), (std::vector<float> { -0.5f, 0.5f }));
}

TEST(ConvertInputBlock, NegativeZeroStartKeepsTheSignOfAllNegativeZeroFrames)
{
    std::vector<float> samples { -0.0f, -0.0f };
    auto block = convert_input_block<float>(samples, 2);
    ASSERT_EQ(block.size(), 1u);
    // -0.0 compares equal to 0.0, so the sign bit has to be checked. A sum started at +0.0 would
    // lose it, because +0.0 + -0.0 is +0.0.
    EXPECT_TRUE(std::signbit(block[0]));
}

// Gives each test a fresh sample channel and starts captures on a scripted host. The fixture keeps
// its own `sender`, so the channel stays open after a capture has ended until the test resets it.
class CaptureStart : public testing::Test {
protected:
    std::expected<MicrophoneHandle, std::string> start(AudioScript script)
    {
        host = std::make_shared<FakeAudioHost>(std::move(script));
        return start_microphone_thread(host, sender);
    }

    std::shared_ptr<FakeAudioHost> host;
    SampleChannel::Sender sender;
    SampleChannel::Receiver receiver;
    void SetUp() override { std::tie(sender, receiver) = SampleChannel::create(); }
};

TEST_F(CaptureStart, ReportsEveryStartFailureWithItsText)
{
    struct Row {
        AudioScript script;
        std::string error;
    };
    // Changes one thing in an otherwise default script, so each row fails for a single reason.
    auto with = [](auto change) {
        AudioScript script;
        change(script);
        return script;
    };
    std::vector<Row> rows {
        { with([](auto& s) { s.has_device = false; }), "No default input device available" },
        { with([](auto& s) { s.config_error = "config unreadable"; }), "config unreadable" },
        { with([](auto& s) { s.config.format = SampleFormat::I64; }), "Unsupported sample format I64" },
        { with([](auto& s) { s.config.format = SampleFormat::U32; }), "Unsupported sample format U32" },
        { with([](auto& s) { s.config.format = SampleFormat::U64; }), "Unsupported sample format U64" },
        { with([](auto& s) { s.build_error = "cannot build"; }), "cannot build" },
        { with([](auto& s) { s.play_error = "cannot play"; }), "cannot play" },
    };
    for (auto& row : rows) {
        auto handle = start(row.script);
        ASSERT_FALSE(handle) << row.error;
        EXPECT_EQ(handle.error(), row.error);
    }
    // No end marker after a failed start, and the capture thread's copy of the sender is gone.
    sender.reset();
    // With the last sender gone, an empty channel makes `recv` return nothing; a leftover copy of
    // the sender would keep it waiting.
    EXPECT_FALSE(receiver.recv());
}

TEST_F(CaptureStart, DeliversEveryBlockThenTheEndMarkerAfterTheStop)
{
    // Atomic because the feed and the test's thread use it at the same time.
    std::atomic<int> delivered { 0 };
    AudioScript script;
    script.config = { 2, 48000, SampleFormat::I16 };
    script.feed = [&](platform::DataCallback const& on_data, platform::ErrorCallback const& on_error, std::stop_token stop) {
        // Two stereo frames, averaging to 0.5 and -0.5, and a lone fifth sample that must be
        // dropped from each block.
        std::vector<std::int16_t> buffer { 16384, 16384, -16384, -16384, 100 };
        // A stream error is logged and does not end the capture: the blocks that follow must still
        // arrive.
        on_error("device hiccup");
        while (!stop.stop_requested()) {
            on_data(platform::InputBuffer(std::span<std::int16_t const>(buffer)));
            // Counted after the callback returns, so the number can be compared with the blocks
            // received.
            ++delivered;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };
    LogCapture log;
    auto handle = start(script);
    ASSERT_TRUE(handle) << handle.error();
    EXPECT_EQ(handle->sample_rate, 48000u);
    // Lets the stream run for a while, so the stop meets a capture that is busy delivering.
    while (delivered < 20)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    handle->stop_tx.send(StopMessage {});
    EXPECT_TRUE(handle->capture_thread.join());
    // Without this the loop below would wait forever after the last message.
    sender.reset();

    int blocks = 0;
    bool ended = false;
    while (auto message = receiver.recv()) {
        ASSERT_FALSE(ended) << "a message after the end marker";
        if (std::holds_alternative<SampleEnd>(*message)) {
            ended = true;
            continue;
        }
        EXPECT_EQ(std::get<SampleBlock>(*message), (SampleBlock { 0.5f, -0.5f }));
        ++blocks;
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(blocks, delivered.load());
    EXPECT_TRUE(log.contains("[recording] input stream error: device hiccup"));
}

TEST_F(CaptureStart, ReleasingEveryStopSenderAlsoStopsTheCapture)
{
    AudioScript script;
    script.feed = feed_constant(1600);
    auto handle = start(script);
    ASSERT_TRUE(handle);
    // No stop message is sent here; the closed stop channel alone has to end the capture.
    handle->stop_tx.reset();
    EXPECT_TRUE(handle->capture_thread.join());
}

TEST_F(CaptureStart, ADroppedHandleEndsTheCaptureBeforeItGoes)
{
    AudioScript script;
    // A device that takes its time to let go, as a real one may.
    script.feed = [](platform::DataCallback const&, platform::ErrorCallback const&, std::stop_token stop) {
        while (!stop.stop_requested())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // If dropping the handle did not wait for the thread, this delay would make the end marker
        // come too late for the check below.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    };
    auto handle = start(script);
    ASSERT_TRUE(handle) << handle.error();
    { auto dropped = std::move(*handle); }
    // The capture has sent its end marker and let go of its sender by now.
    sender.reset();
    // `try_recv` does not wait, so the marker must already be in the channel; `recv` would hide a
    // late one.
    auto message = receiver.try_recv();
    ASSERT_TRUE(message);
    EXPECT_TRUE(std::holds_alternative<SampleEnd>(*message));
    EXPECT_FALSE(receiver.try_recv());
}

TEST_F(CaptureStart, ADroppedRecordingStopsItsCaptureBeforeItJoinsTheChunker)
{
    AudioScript script;
    script.feed = feed_constant(3200);
    auto microphone = start(script);
    ASSERT_TRUE(microphone) << microphone.error();
    // Built the way a running recording holds its parts: the capture thread and its stop sender
    // first, the chunker added below.
    ActiveRecording recording { .capture_thread = std::move(microphone->capture_thread),
                                .stop_tx = std::move(microphone->stop_tx) };
    // A chunker that reads up to the end marker, which only a stopped capture sends.
    std::atomic<bool> saw_the_end { false };
    recording.chunker_thread = ChunkerThread::spawn([&saw_the_end, receiver = std::move(receiver)]() mutable {
        while (auto message = receiver.recv()) {
            if (std::holds_alternative<SampleEnd>(*message)) {
                saw_the_end = true;
                return;
            }
        }
    });
    { auto dropped = std::move(recording); }
    // The fixture's sender is still open, so the channel cannot close by itself. Joining the
    // chunker before stopping the capture would therefore hang.
    EXPECT_TRUE(saw_the_end);
}

TEST(PulseHost, WithoutAServerThereIsNoDefaultDevice)
{
    TempDir runtime;
    // Copied into strings because a later `setenv` may invalidate the pointers from `getenv`. An
    // empty string stands for "not set" when the values are restored.
    auto const saved_runtime = std::getenv("XDG_RUNTIME_DIR") ? std::string(std::getenv("XDG_RUNTIME_DIR")) : std::string();
    auto const saved_server = std::getenv("PULSE_SERVER") ? std::string(std::getenv("PULSE_SERVER")) : std::string();
    setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // Points to a socket that does not exist in the empty folder, so a sound server running on the
    // machine is not asked.
    setenv("PULSE_SERVER", ("unix:" + (runtime.path() / "none").string()).c_str(), 1);
    // EXPECT rather than ASSERT, since a fatal failure would return before the environment is
    // restored.
    EXPECT_EQ(platform::make_pulse_audio_host()->default_input_device(), nullptr);
    saved_runtime.empty() ? unsetenv("XDG_RUNTIME_DIR") : setenv("XDG_RUNTIME_DIR", saved_runtime.c_str(), 1);
    saved_server.empty() ? unsetenv("PULSE_SERVER") : setenv("PULSE_SERVER", saved_server.c_str(), 1);
}
