/*
 * Tests live transcription, first its text steps and then a whole run with a shell script in place
 * of the recognizer. Each printed line is stripped of control sequences, cleaned and merged into
 * the accumulated text, then broadcast with the latest words. The run is state that outlives a
 * single command: start creates it, stop ends it and answers the text, and a second start in
 * between is refused. Events arrive from a reader while the test runs, so they are read under the
 * fake's mutex.
 */
#include "framework/text.h"
#include "test_support/fake_app.h"
#include "whisper_stream/whisper_stream.h"
#include "whisper_stream/whisper_stream_commands.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>

using namespace tovi;
using tovi::test::FakeApp;

struct MergeCase {
    char const* accumulated;
    char const* addition;
    char const* merged;
};

class MergeStreamText : public testing::TestWithParam<MergeCase> { };

TEST_P(MergeStreamText, KeepsTheLongestOverlap)
{
    auto const& row = GetParam();
    EXPECT_EQ(merge_stream_text(row.accumulated, row.addition), row.merged);
}

std::string const SIXTY(60, 'x');

// The longest end of the old text that also begins the new text is written once; with no overlap a
// space joins the two. "hello wor" and "world again" share "wor". "the cat" and "the dog" share
// just the "t", hence "the cathe dog". The last row overlaps in a two-byte character, and its
// literals are split because "a" would otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Cases, MergeStreamText,
                         testing::Values(MergeCase { "hello wor", "world again", "hello world again" },
                                         MergeCase { "the cat", "the dog", "the cathe dog" },
                                         MergeCase { "one two", "three", "one two three" },
                                         MergeCase { "a b c", "b c", "a b c" },
                                         MergeCase { "", "first", "first" },
                                         MergeCase { "kept", "", "kept" },
                                         MergeCase { "abc", "\xC3\xA9t\xC3\xA9", "abc \xC3\xA9t\xC3\xA9" },
                                         MergeCase { "il dit \xC3\xA7", "\xC3\xA7" "a va", "il dit \xC3\xA7" "a va" }));

TEST(MergeStreamText, TriesAtMostFiftyBytes)
{
    // The accumulated text ends with the new text's first 60 bytes (and, being all 'y'
    // before them, no shorter start of it); only overlaps up to 50 are tried.
    std::string const addition = std::string(60, 'x') + "z";
    std::string const accumulated = "y" + std::string(60, 'x');
    // At the limit of 50, the remaining ten 'x' and the 'z' are appended: 61 bytes grow to 72.
    auto merged = merge_stream_text(accumulated, addition);
    // 'x' * k matches for every k <= 50, so the longest tried overlap wins.
    EXPECT_EQ(merged, accumulated + addition.substr(50));

    // Here the only true overlap is 60 bytes long. A shorter one would have to begin with "ab",
    // but the last 50 bytes of the old text are all 'c', so nothing matches and a space joins the
    // texts.
    std::string const mixed_new = "ab" + std::string(58, 'c') + "!";
    std::string const mixed_old = "zz" + mixed_new.substr(0, 60);
    EXPECT_EQ(merge_stream_text(mixed_old, mixed_new), mixed_old + " " + mixed_new);
}

struct CleanCase {
    char const* line;
    char const* cleaned;
};

class CleanStreamLine : public testing::TestWithParam<CleanCase> { };

TEST_P(CleanStreamLine, DropsControlSequencesAndNoise)
{
    // Control sequences go first, because they contain brackets of their own and the clean-up
    // should see plain text.
    EXPECT_EQ(clean_stream_text(strip_ansi(GetParam().line)), GetParam().cleaned);
}

// E3 80 80 and C2 A0 are the ideographic and the no-break space, so trimming is not limited to
// ASCII blanks. "\x1b[m" shows that a sequence may come without a number.
INSTANTIATE_TEST_SUITE_P(Cases, CleanStreamLine,
                         testing::Values(CleanCase { "  [BLANK_AUDIO]  \t", "" },
                                         CleanCase { "(music) hello (silence)", "hello" },
                                         CleanCase { "\x1b[2K\x1b[0Gsome words\x1b[0m", "some words" },
                                         CleanCase { "(keyboard clicking)(mouse clicking) typed", "typed" },
                                         CleanCase { "\xE3\x80\x80wide space\xC2\xA0", "wide space" },
                                         CleanCase { "\x1b[1;31mred\x1b[m", "red" }));

TEST(LatestWords, TakesTheLastThree)
{
    EXPECT_EQ(latest_words("a b", 3), "a b");
    EXPECT_EQ(latest_words("one  two\tthree four", 3), "two three four");
    EXPECT_EQ(latest_words("", 3), "");
    // E2 80 83 is an em space: it separates words like any other blank, and the words come back
    // joined by plain single spaces.
    EXPECT_EQ(latest_words(" lead\xE2\x80\x83" "and trail ", 3), "lead and trail");
}

namespace {

// Provides the model but no recognizer, so a test that wants one writes its own script.
class LiveStream : public testing::Test {
protected:
    void SetUp() override
    {
        bin = app.resource_dir() / "resources" / "whisper" / "bin" / "linux-x64";
        models = app.resource_dir() / "resources" / "whisper" / "models";
        std::filesystem::create_directories(bin);
        std::filesystem::create_directories(models);
        std::ofstream(models / "ggml-tiny.en-q5_0.bin") << "model";
    }

    // Ends a run that a test left behind, for instance after a failed assertion. This happens
    // before the fixture's members are destroyed, while the application that receives the events
    // still exists.
    void TearDown() override { end_live_stream_for_testing(); }

    // The body runs under /bin/sh. A newly written file lacks the execute bit, so the mode is set
    // afterwards; without it the start fails.
    void write_recognizer(std::string const& body)
    {
        auto path = bin / "whisper-stream";
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
    }

    framework::CommandResult call(framework::CommandResult (*handler)(framework::CommandArgs const&))
    {
        nlohmann::ordered_json none = nlohmann::ordered_json::object();
        framework::CommandArgs args("command", none, "main", app);
        return handler(args);
    }

    // Looks up to 500 times at 10 ms intervals, about five seconds. It may return more chunks than
    // asked for, and returns none on a timeout, so callers check the size before indexing.
    std::vector<nlohmann::ordered_json> wait_for_chunks(std::size_t count)
    {
        for (int i = 0; i < 500; ++i) {
            {
                // The lock ends with this inner block: holding it through the sleep would keep new
                // events from being recorded.
                std::lock_guard lock(app.mutex);
                std::vector<nlohmann::ordered_json> chunks;
                for (auto const& [name, payload] : app.events)
                    if (name == "whisper-stream-chunk")
                        chunks.push_back(payload);
                if (chunks.size() >= count)
                    return chunks;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }

    FakeApp app;
    std::filesystem::path bin;
    std::filesystem::path models;
};

}

// The script prints four lines and then stays alive. With exec the sleep takes over the shell's
// process, so stopping the recognizer leaves no separate child behind.
TEST_F(LiveStream, BroadcastsEachCleanedLineAndStopAnswersTheText)
{
    // The arguments are echoed first, so the test sees the exact command line.
    write_recognizer("echo \"$*\"\n"
                     "printf '\\033[2Khello wor\\r\\n'\n"
                     "printf '[BLANK_AUDIO]\\n'\n"
                     "printf '(music) world again\\n'\n"
                     "exec sleep 30\n");
    ASSERT_TRUE(call(check_stream_available).value());
    ASSERT_TRUE(call(start_live_stream));

    auto again = call(start_live_stream);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Stream already running");

    // Three chunks come from four lines, because "[BLANK_AUDIO]" cleans to nothing and is not
    // broadcast.
    auto chunks = wait_for_chunks(3);
    ASSERT_EQ(chunks.size(), 3u);
    auto model = (models / "ggml-tiny.en-q5_0.bin").string();
    EXPECT_EQ(chunks[0]["text"], "-m " + model
                  + " --step 1500 --length 5000 --keep 200 --vad-thold 0.6 --max-tokens 24 -bs 1 -nf --keep-context");
    // The latest words come from the accumulated text, not from the new line: "hello wor" has two
    // words, so the third is the end of the echoed arguments. Comparing dumps pins the key order
    // as well.
    EXPECT_EQ(chunks[1].dump(), nlohmann::ordered_json::parse(
                                    R"({"text":"hello wor","accumulated":")" + chunks[0]["text"].get<std::string>()
                                    + R"( hello wor","latest_words":"--keep-context hello wor"})")
                                    .dump());
    EXPECT_EQ(chunks[2]["text"], "world again");
    // "wor" is merged with "world" across two lines.
    EXPECT_TRUE(chunks[2]["accumulated"].get<std::string>().ends_with("hello world again"));
    EXPECT_EQ(chunks[2]["latest_words"], "hello world again");

    auto stopped = call(stop_live_stream);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, chunks[2]["accumulated"]);
    // The first stop cleared the run, so there is nothing left to answer.
    auto second_stop = call(stop_live_stream);
    ASSERT_FALSE(second_stop);
    EXPECT_EQ(second_stop.error(), "No stream running");
}

// The end of the process does not end the run: its text waits for a stop, and until then a new
// start is refused.
TEST_F(LiveStream, AnExitedRecognizerKeepsTheRunUntilStopped)
{
    write_recognizer("echo only line\n");
    ASSERT_TRUE(call(start_live_stream));
    ASSERT_EQ(wait_for_chunks(1).size(), 1u);
    // The recognizer exits after its line, and its reader ends at the end of the stream.
    for (int i = 0; i < 500 && !live_stream_reader_ended_for_testing(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Checked before the second start, so that the refusal is known to come from a finished
    // recognizer and not from one still running.
    ASSERT_TRUE(live_stream_reader_ended_for_testing());
    auto again = call(start_live_stream);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "Stream already running");
    EXPECT_EQ(call(stop_live_stream).value(), "only line");
}

TEST_F(LiveStream, StopRightAfterStartAnswersEmptyText)
{
    // The script prints nothing, so the stop has to end it without waiting for output, and answers
    // empty text instead of an error.
    write_recognizer("exec sleep 30\n");
    ASSERT_TRUE(call(start_live_stream));
    EXPECT_EQ(call(stop_live_stream).value(), "");
}

TEST_F(LiveStream, MissingFilesAreNamed)
{
    auto binary = bin / "whisper-stream";
    EXPECT_EQ(call(check_stream_available).value(), false);
    auto started = call(start_live_stream);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Whisper stream binary not found at: " + binary.string());

    // Now the program exists and the model does not, which reaches the second check. The script
    // itself is never started.
    write_recognizer("exit 0\n");
    std::filesystem::remove(models / "ggml-tiny.en-q5_0.bin");
    EXPECT_EQ(call(check_stream_available).value(), false);
    started = call(start_live_stream);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Whisper model not found at: " + (models / "ggml-tiny.en-q5_0.bin").string());
}

TEST_F(LiveStream, AnUnstartableRecognizerIsReportedAsAnEvent)
{
    // A file without the execute bit exists but cannot be started.
    std::ofstream(bin / "whisper-stream") << "not a program";
    auto started = call(start_live_stream);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Failed to start whisper-stream: Permission denied");
    // The failure is both returned to the caller and broadcast, exactly once and with the same
    // message.
    std::lock_guard lock(app.mutex);
    ASSERT_EQ(app.events.size(), 1u);
    EXPECT_EQ(app.events[0].first, "whisper-stream-error");
    EXPECT_EQ(app.events[0].second.dump(), R"({"message":"Failed to start whisper-stream: Permission denied"})");
}
