/*
 * Runs the recording commands from start to transcription or cancel, and checks their answers,
 * their log lines and the chunk files they leave. A start opens the scripted microphone, a stop
 * parks the recording under its id, and transcribing or discarding that id uses the parked entry
 * up. Chunks are cut and recognized on other threads meanwhile, so tests wait for fed samples, log
 * lines or vanished files before they check. The fixture's app supplies the folders, the audio
 * host and the recognizer, and its teardown ends whatever a test left running.
 */
#include "audio/recorder_folder.h"
#include "unit/recording/fake_audio_host.h"
#include "recording/recording_commands.h"
#include "recording/recording_state.h"
#include "framework/runtime.h"

#include <dirent.h>
#include <gtest/gtest.h>

using namespace tovi;
using namespace tovi::test;
using nlohmann::ordered_json;

namespace {

// Counts each entry directly in the folder, of whatever kind, and throws if the folder cannot be
// opened. It serves for chunk folders and for the process's thread and descriptor lists under
// /proc.
std::size_t count_entries(char const* folder)
{
    std::size_t count = 0;
    for (auto const& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++count;
    }
    return count;
}

}

// The recording commands through their handlers, with a scripted microphone and the
// scripted recognizer run as a real child process.
class RecordingCommands : public testing::Test {
protected:
    // The default microphone gives 32000 samples, two seconds at 16000 Hz. Tests that need another
    // length or another recognizer behaviour replace either one before they start.
    void SetUp() override
    {
        install_recognizer(app, FAKE_WHISPER_CLI, "");
        use_audio(feed_constant(16000 * 2));
    }
    // A failed ASSERT can leave a recording running, so cancel comes first; its answer does not
    // matter, as an idle cancel succeeds too. The join then waits for released recordings before
    // `app` and its folders are destroyed.
    void TearDown() override
    {
        (void)call(cancel_recording);
        join_released_recordings_for_testing();
    }

    // Puts a new host into the app for the starts that follow. The default format, mono float at
    // 16000 Hz, keeps sample counts the same from the feed to the recognizer's text.
    void use_audio(std::function<void(platform::DataCallback const&, platform::ErrorCallback const&, std::stop_token)> feed,
                   platform::InputConfig config = { 1, 16000, platform::SampleFormat::F32 })
    {
        AudioScript script;
        script.config = config;
        script.feed = std::move(feed);
        host = std::make_shared<FakeAudioHost>(script);
        app.app_context.services.audio_host = host;
    }

    // Calls the handler directly on the test's thread. The window label is fixed to
    // "record-button", which the test of cancelling by window relies on.
    framework::CommandResult call(framework::CommandHandler handler, ordered_json args = ordered_json::object())
    {
        framework::CommandArgs command_args("command", args, "record-button", app);
        return handler(command_args);
    }
    framework::CommandResult with_id(framework::CommandHandler handler, std::string const& id)
    {
        return call(handler, ordered_json { { "id", id } });
    }
    std::filesystem::path recorder() const { return app.data_dir() / "recorder"; }
    // Polls for at most about 5 seconds (1000 times 5 ms) and then returns without failing, so a
    // caller that depends on the line must check for it.
    static void wait_for_log(LogCapture const& log, std::string const& needle)
    {
        for (int attempt = 0; attempt < 1000 && !log.contains(needle); ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Also gives up silently after about 5 seconds; the count has to be checked afterwards where
    // it matters.
    void wait_for_no_chunks()
    {
        for (int attempt = 0; attempt < 500 && count_wav_files(recorder()) > 0; ++attempt)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    FakeApp app;
    std::shared_ptr<FakeAudioHost> host;
};

TEST_F(RecordingCommands, AFullDictationTranscribesWhatTheMicrophoneGave)
{
    ASSERT_EQ(with_id(start_recording, "abc"), ordered_json(nullptr));
    // The same id and a different one are refused alike: what counts is that a recording is
    // running, not its name.
    EXPECT_EQ(with_id(start_recording, "abc"), std::unexpected(std::string("Recording is already in progress.")));
    EXPECT_EQ(with_id(start_recording, "other"), std::unexpected(std::string("Recording is already in progress.")));
    // Waits until the microphone has given its full two seconds; an earlier stop could cut the
    // count below the 32000 expected.
    wait_until_fed(16000 * 2);
    EXPECT_EQ(call(stop_recording), ordered_json("abc"));
    auto result = with_id(transcribe_recording, "abc");
    ASSERT_TRUE(result) << result.error();
    // Comparing the dumped text also fixes the order of the keys in the answer.
    EXPECT_EQ(result->dump(), R"({"text":"chunk0 samples32000 rate16000","failed_chunks":0})");
    // The first transcription used the entry up, so the id is unknown again.
    EXPECT_EQ(with_id(transcribe_recording, "abc"), std::unexpected(std::string("No stopped recording abc")));
    EXPECT_EQ(count_wav_files(recorder()), 0u);
}

TEST_F(RecordingCommands, IdleAndUnknownIdsAnswerAsTheStateMachineSays)
{
    LogCapture log;
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));
    // Cancelling while idle succeeds and logs nothing, whereas stopping while idle is an error.
    EXPECT_EQ(call(cancel_recording), ordered_json(nullptr));
    EXPECT_FALSE(log.contains("[recording]"));
    EXPECT_EQ(with_id(discard_recording, "abc"), std::unexpected(std::string("No stopped recording abc")));
    EXPECT_EQ(with_id(transcribe_recording, "abc"), std::unexpected(std::string("No stopped recording abc")));
    ASSERT_TRUE(with_id(start_recording, "abc"));
    // A recording that is still running is not a stopped one, so its own id is refused until the
    // stop.
    EXPECT_EQ(with_id(transcribe_recording, "abc"), std::unexpected(std::string("No stopped recording abc")));
    ASSERT_TRUE(call(stop_recording));
    EXPECT_EQ(with_id(discard_recording, "abc"), ordered_json(nullptr));
    EXPECT_EQ(with_id(discard_recording, "abc"), std::unexpected(std::string("No stopped recording abc")));
    // The chunker writes its last chunk after the stop has answered; the worker then drops it.
    wait_for_log(log, "[recording] abc cancelled; dropped");
    wait_for_no_chunks();
    EXPECT_EQ(count_wav_files(recorder()), 0u);
}

TEST_F(RecordingCommands, RefusesIdsThatCouldLeaveTheRecorderFolder)
{
    // A NUL would cut the chunk name short ("nul" without ".wav"); a chunk name beyond the
    // file system's 255 bytes could never be written.
    std::string const longest(255 - std::string("-18446744073709551615.wav").size(), 'x');
    // The suffix takes 25 bytes: a dash, the 20 digits of the largest 64-bit number and ".wav".
    // That leaves 255 - 25 = 230 for the id, so `longest + "x"` is one byte too long. The NUL case
    // passes its length because the constructor would otherwise end at the NUL.
    std::vector<std::pair<std::string, std::string>> const cases {
        { "a\\b", "must not contain '/', '\\' or ':'" },
        { "a/b", "must not contain '/', '\\' or ':'" },
        { "c:d", "must not contain '/', '\\' or ':'" },
        { std::string("nul\0x", 5), "must not contain a NUL character" },
        { longest + "x", "must not be longer than 230 bytes" },
        { std::string(300, 'y'), "must not be longer than 230 bytes" },
    };
    for (auto const& [id, reason] : cases) {
        auto started = with_id(start_recording, id);
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(), "Invalid recording id " + id + ": it " + reason);
    }
    // The id is checked before the microphone is opened, and a refused start leaves no recording
    // behind.
    EXPECT_EQ(host->opened.load(), 0);
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));

    // The longest id that is taken gets its chunks written, transcribed and deleted.
    ASSERT_EQ(with_id(start_recording, longest), ordered_json(nullptr));
    wait_until_fed(16000 * 2);
    EXPECT_EQ(call(stop_recording), ordered_json(longest));
    auto result = with_id(transcribe_recording, longest);
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump(), R"({"text":"chunk0 samples32000 rate16000","failed_chunks":0})");
    // Counts entries of any name, so a chunk file without the ".wav" ending would be noticed too.
    EXPECT_EQ(count_entries(recorder().c_str()), 0u);
}

TEST_F(RecordingCommands, AFailedStartLeavesTheStateIdle)
{
    AudioScript script;
    script.has_device = false;
    app.app_context.services.audio_host = std::make_shared<FakeAudioHost>(script);
    EXPECT_EQ(with_id(start_recording, "abc"), std::unexpected(std::string("No default input device available")));
    // The second start must report the missing device again; "already in progress" would mean the
    // failed one had left its state behind.
    EXPECT_EQ(with_id(start_recording, "abc"), std::unexpected(std::string("No default input device available")));
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));
}

TEST_F(RecordingCommands, AMissingRecognizerOrModelIsRefusedBeforeTheMicrophone)
{
    auto const model = app.resource_dir() / "resources" / "whisper" / "models" / "ggml-tiny.en-q5_0.bin";
    // The files are looked for at the start, so a missing model is reported before the user has
    // dictated anything.
    std::filesystem::remove(model);
    EXPECT_EQ(with_id(start_recording, "abc"), std::unexpected("Whisper model not found at: " + model.string()));
    EXPECT_EQ(host->opened.load(), 0);
}

TEST_F(RecordingCommands, ARecordingStoppedBeforeAnySampleIsEmpty)
{
    // A microphone that gives no samples leaves nothing to cut, and the answer is an empty text,
    // not an error.
    use_audio(feed_constant(0));
    ASSERT_TRUE(with_id(start_recording, "quiet"));
    ASSERT_TRUE(call(stop_recording));
    EXPECT_EQ(with_id(transcribe_recording, "quiet")->dump(), R"({"text":"","failed_chunks":0})");
}

TEST_F(RecordingCommands, FailedChunksAreCountedOrReportedWhenAllFail)
{
    // 100 seconds of steady sound: no block is quiet, so each cut waits for 45 seconds and
    // then takes the earliest of the equally loud blocks, at 20.14 seconds.
    use_audio(feed_constant(16000 * 100));
    install_recognizer(app, FAKE_WHISPER_CLI, "fail_chunks=0\n");
    LogCapture log;
    ASSERT_TRUE(with_id(start_recording, "abc"));
    wait_until_fed(16000 * 100);
    ASSERT_TRUE(call(stop_recording));
    auto result = with_id(transcribe_recording, "abc");
    ASSERT_TRUE(result) << result.error();
    // Each cut at 20.14 seconds is 20.14 * 16000 = 322240 samples. After three cuts 1600000 -
    // 966720 = 633280 remain, about 39.6 seconds, which is below the 45-second wait and becomes
    // the last chunk. The text starts at chunk1 because chunk0 failed.
    EXPECT_EQ(result->dump(), R"({"text":"chunk1 samples322240 rate16000 chunk2 samples322240 rate16000 chunk3 samples633280 rate16000","failed_chunks":1})");
    EXPECT_TRUE(log.contains("[recording] 1 chunk(s) of abc failed to transcribe"));
    EXPECT_TRUE(log.contains("[recording] abc cut into 4 chunk(s)"));

    // Now the recognizer fails on each chunk. With no text at all the command answers an error
    // that carries the recognizer's stderr, instead of a count.
    install_recognizer(app, FAKE_WHISPER_CLI, "exit=1\nstderr=model broken\n");
    use_audio(feed_constant(16000 * 100));
    ASSERT_TRUE(with_id(start_recording, "def"));
    wait_until_fed(16000 * 100);
    ASSERT_TRUE(call(stop_recording));
    EXPECT_EQ(with_id(transcribe_recording, "def"), std::unexpected(std::string("Whisper transcription failed: model broken")));
}

TEST_F(RecordingCommands, TwoParkedRecordingsEachTranscribeToTheirOwnText)
{
    use_audio(feed_constant(16000));
    ASSERT_TRUE(with_id(start_recording, "first"));
    wait_until_fed(16000);
    ASSERT_TRUE(call(stop_recording));
    use_audio(feed_constant(8000));
    ASSERT_TRUE(with_id(start_recording, "second"));
    wait_until_fed(8000);
    ASSERT_TRUE(call(stop_recording));
    // Transcribed in the reverse order of recording; the different lengths, 16000 and 8000
    // samples, show which audio each id got.
    auto second = with_id(transcribe_recording, "second");
    auto first = with_id(transcribe_recording, "first");
    ASSERT_TRUE(second) << second.error();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ((*second)["text"], "chunk0 samples8000 rate16000");
    EXPECT_EQ((*first)["text"], "chunk0 samples16000 rate16000");
}

TEST_F(RecordingCommands, CancelLogsTheElapsedTimeAndLeavesNoChunkFile)
{
    use_audio(feed_constant(16000 * 100));
    auto const kept = app.root() / "kept";
    std::filesystem::create_directories(kept);
    // The delay keeps the recognizer busy when the cancel arrives, and the kept copies let the
    // loop below notice a chunk whose original is already deleted.
    install_recognizer(app, FAKE_WHISPER_CLI, "delay_ms=200\nkeep=" + kept.string() + "\n");
    LogCapture log;
    ASSERT_TRUE(with_id(start_recording, "abc"));
    // Until the first chunk is cut: its file stays in the recorder folder until the
    // recognizer, which copies it first, is done with it.
    for (int attempt = 0; attempt < 2000 && count_wav_files(recorder()) + count_wav_files(kept) == 0; ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(call(cancel_recording), ordered_json(nullptr));
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));
    wait_for_no_chunks();
    EXPECT_EQ(count_wav_files(recorder()), 0u);
    // The elapsed time must start with "0.", so the recording has to be cancelled within its first
    // second.
    EXPECT_TRUE(log.contains("[recording] cancelled abc after 0."));
    // The worker logs its dropped chunks some time after the cancel has answered, hence the wait
    // of up to about 2 seconds.
    for (int attempt = 0; attempt < 200 && !log.contains("[recording] abc cancelled; dropped "); ++attempt)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // How many chunks were cut before the cancel depends on how far the chunker had got
    // through the 100 seconds (three at most); none is written after it.
    EXPECT_TRUE(log.contains("[recording] abc cancelled; dropped 1 chunk(s)") || log.contains("[recording] abc cancelled; dropped 2 chunk(s)")
                || log.contains("[recording] abc cancelled; dropped 3 chunk(s)"))
        << log.text();
}

// What the application does when a window's page dies: the recording is its page's.
TEST_F(RecordingCommands, ARecordingIsCancelledOnlyForTheWindowWhosePageStartedIt)
{
    use_audio(feed_constant(16000 * 100));
    LogCapture log;
    using Cancelled = std::expected<bool, std::string>;
    EXPECT_EQ(cancel_recording_of_window("record-button"), Cancelled(false)) << "idle";
    ASSERT_TRUE(with_id(start_recording, "abc")); // from the record-button window
    // Another window's request answers false and must leave the recording running, which the
    // refused start below proves.
    EXPECT_EQ(cancel_recording_of_window("main"), Cancelled(false));
    EXPECT_EQ(with_id(start_recording, "other"), std::unexpected(std::string("Recording is already in progress.")));
    EXPECT_EQ(cancel_recording_of_window("record-button"), Cancelled(true));
    EXPECT_TRUE(log.contains("[recording] cancelled abc after "));
    EXPECT_EQ(call(stop_recording), std::unexpected(std::string("No recording in progress.")));
    wait_for_no_chunks();
    EXPECT_EQ(count_wav_files(recorder()), 0u);
    // Cancelling by window frees the state for a new start. This recording is left running for the
    // teardown to cancel.
    ASSERT_TRUE(with_id(start_recording, "next")) << "a new dictation starts";
}

TEST_F(RecordingCommands, RestartingUnderAParkedIdReplacesTheEarlierEntry)
{
    LogCapture log;
    use_audio(feed_constant(1600));
    ASSERT_TRUE(with_id(start_recording, "same"));
    ASSERT_TRUE(call(stop_recording));
    // The chunk files of one id share their names, so the earlier worker must be done with
    // its file before the second recording writes one of the same name.
    wait_for_log(log, "[recording] same cut into");
    wait_for_log(log, "[whisper] Transcribed");
    wait_for_no_chunks();
    use_audio(feed_constant(3200));
    ASSERT_TRUE(with_id(start_recording, "same"));
    wait_until_fed(3200);
    ASSERT_TRUE(call(stop_recording));
    auto transcribed = with_id(transcribe_recording, "same");
    ASSERT_TRUE(transcribed) << transcribed.error();
    // 3200 samples are the second recording's; the first one, still parked under the same id, had
    // 1600.
    EXPECT_EQ((*transcribed)["text"], "chunk0 samples3200 rate16000");
    // One entry per id: the replaced recording does not come back once the newer one is
    // transcribed.
    EXPECT_FALSE(with_id(transcribe_recording, "same"));
    wait_for_no_chunks();
}

TEST_F(RecordingCommands, ACaptureThreadThatFailsIsLoggedAndTheStopGoesOn)
{
    AudioScript script;
    script.feed = feed_constant(16000);
    // The capture thread now ends by an exception when it is stopped, after its samples have been
    // delivered.
    script.throw_on_stop = true;
    app.app_context.services.audio_host = std::make_shared<FakeAudioHost>(script);
    LogCapture log;
    ASSERT_TRUE(with_id(start_recording, "broken"));
    wait_until_fed(16000);
    // The stop still answers with the id, and the failure goes to the log.
    EXPECT_EQ(call(stop_recording), ordered_json("broken"));
    EXPECT_TRUE(log.contains("[recording] capture thread panicked"));
    // No end marker came, but the closed channel ends the chunker all the same.
    auto transcribed = with_id(transcribe_recording, "broken");
    ASSERT_TRUE(transcribed) << transcribed.error();
    // Samples sent before the failure are kept: all 16000 reach the recognizer.
    EXPECT_EQ((*transcribed)["text"], "chunk0 samples16000 rate16000");
}

TEST_F(RecordingCommands, ManyCyclesLeaveNoThreadDescriptorOrChunkBehind)
{
    use_audio(feed_constant(1600));
    // Warm the runtime's pools first, so their threads are part of the baseline.
    for (int warm = 0; warm < 3; ++warm) {
        ASSERT_TRUE(with_id(start_recording, "warm"));
        ASSERT_TRUE(call(stop_recording));
        ASSERT_TRUE(with_id(transcribe_recording, "warm"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The blocking pool may grow by a thread that then stays idle; it is not the recording's.
    auto& runtime = framework::Runtime::instance();
    // /proc/self/task has one entry per thread. The blocking pool's threads are subtracted here
    // and again after the cycles, so growth of that pool does not count as a leak.
    auto const threads = count_entries("/proc/self/task") - runtime.blocking_thread_count();
    // The count includes the descriptor that reading the folder itself opens; the later count does
    // as well, so the two can be compared.
    auto const descriptors = count_entries("/proc/self/fd");
    int transcribed = 0;
    // Enough rounds that even one thread or descriptor left behind per recording would stand far
    // above the baseline.
    for (int cycle = 0; cycle < 200; ++cycle) {
        auto id = "cycle" + std::to_string(cycle);
        ASSERT_TRUE(with_id(start_recording, id));
        ASSERT_EQ(call(stop_recording), ordered_json(id));
        auto result = with_id(transcribe_recording, id);
        ASSERT_TRUE(result) << result.error();
        // A stop may come before the first block: then there is nothing to transcribe.
        auto const text = (*result)["text"].get<std::string>();
        ASSERT_TRUE(text.empty() || text == "chunk0 samples1600 rate16000") << text;
        transcribed += !text.empty();
    }
    // If each cycle had stopped before its first block, the test would have covered no chunks at
    // all.
    EXPECT_GT(transcribed, 0);
    std::size_t threads_after = 0;
    // Ending threads may take a moment to leave the list, so the count gets up to about 2 seconds
    // to fall back to the baseline.
    for (int attempt = 0; attempt < 200; ++attempt) {
        threads_after = count_entries("/proc/self/task") - runtime.blocking_thread_count();
        if (threads_after <= threads)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_LE(threads_after, threads);
    EXPECT_LE(count_entries("/proc/self/fd"), descriptors);
    EXPECT_EQ(count_wav_files(recorder()), 0u);
}
