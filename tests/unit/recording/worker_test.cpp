/*
 * Checks the chunk worker and the merging of its results. The merge cases are plain data. The
 * Worker tests write real WAV files into the recorder folder of a FakeApp and run a fake
 * recognizer program, whose behaviour comes from a script passed in place of the model file. Jobs
 * are queued in a ChunkChannel and its sender is reset before the worker is called, because the
 * worker runs on the test's own thread. The tests then look at the results, the log and the files
 * left in the folder.
 */
#include "audio/recorder_folder.h"
#include "audio/wav.h"
#include "unit/recording/fake_audio_host.h"
#include "recording/worker.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace tovi;
using namespace tovi::test;

namespace {

ChunkResult ok(std::uint64_t number, std::string text) { return { number, std::move(text) }; }
// The std::unexpected wrapper is what makes this an error: a bare string would be stored as a
// transcribed text.
ChunkResult failed(std::uint64_t number, std::string error) { return { number, std::unexpected(std::move(error)) }; }

}

struct MergeCase {
    char const* name;
    std::vector<ChunkResult> results;
    std::expected<TranscribeResult, std::string> merged;
};

class Merge : public testing::TestWithParam<MergeCase> { };

TEST_P(Merge, JoinsWordsInChunkOrder)
{
    EXPECT_EQ(merge_chunk_results(GetParam().results), GetParam().merged);
}

// One success is enough for a merged text, even an empty one: "x" failed beside an empty text
// gives "" with one failed chunk. Just when every chunk failed does the merge fail, with the error
// of the lowest number, whatever the order of arrival. An empty text between two words adds no
// second blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, Merge,
    testing::Values(
        MergeCase { "white_space_collapses", { ok(0, "Hello  world"), ok(1, ""), ok(2, " again\n") }, TranscribeResult { "Hello world again", 0 } },
        MergeCase { "sorted_by_number", { ok(1, "b"), ok(0, "a"), ok(2, "c") }, TranscribeResult { "a b c", 0 } },
        MergeCase { "one_failure", { failed(0, "boom"), ok(1, "hi") }, TranscribeResult { "hi", 1 } },
        MergeCase { "all_failed_gives_lowest", { failed(1, "second"), failed(0, "first") }, std::unexpected(std::string("first")) },
        MergeCase { "empty_success_among_failures", { failed(0, "x"), ok(1, "") }, TranscribeResult { "", 1 } },
        MergeCase { "no_results", {}, TranscribeResult { "", 0 } },
        MergeCase { "unicode_space", { ok(0, "one\u00A0two\u3000three") }, TranscribeResult { "one two three", 0 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TranscribeResultJson, HasTextThenFailedChunksCompactly)
{
    // Comparing the dumped text pins the key order too: sorted keys would put failed_chunks first.
    EXPECT_EQ(to_json(TranscribeResult { "hi", 1 }).dump(), R"({"text":"hi","failed_chunks":1})");
}

class Worker : public testing::Test {
protected:
    void SetUp() override
    {
        folder = recorder_dir(app).value();
        allowed = allowed_recorder_dirs(app);
    }
    std::filesystem::path chunk(std::uint64_t number, std::size_t samples = 160)
    {
        // Pads to four digits for numbers below 100: 7 gives rec-0007.wav and 12 gives
        // rec-0012.wav.
        auto path = folder / ("rec-" + std::string(number < 10 ? "000" : "00") + std::to_string(number) + ".wav");
        auto bytes = encode_wav(std::vector<float>(samples, 0.1f), 16000);
        // The temporary stream closes at the end of this statement, so the file is complete when
        // its path is returned.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<char const*>(bytes.data()), bytes.size());
        return path;
    }
    WhisperPaths recognizer(std::string const& script)
    {
        // Each call overwrites the script of the call before.
        std::ofstream(app.root() / "model.txt") << script;
        return { FAKE_WHISPER_CLI, app.root() / "model.txt" };
    }

    FakeApp app;
    std::filesystem::path folder;
    std::vector<std::filesystem::path> allowed;
};

TEST_F(Worker, TranscribesEachChunkInOrderAndDeletesItWhateverTheOutcome)
{
    auto [tx, rx] = ChunkChannel::create();
    // The lengths 100, 101 and 102 differ so that each text shows which file was read.
    for (std::uint64_t number = 0; number < 3; ++number)
        tx.send({ number, chunk(number, 100 + number) });
    tx.reset();
    LogCapture log;
    auto results = transcribe_chunks_worker(std::move(rx), recognizer("fail_chunks=1\n"), allowed,
                                            std::make_shared<std::atomic<bool>>(false));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].text, "chunk0 samples100 rate16000");
    EXPECT_EQ(results[1].text, std::unexpected(std::string("Whisper transcription failed: simulated failure of chunk 1")));
    EXPECT_EQ(results[2].text, "chunk2 samples102 rate16000");
    EXPECT_EQ(count_wav_files(folder), 0u);
    EXPECT_TRUE(log.contains("[recording] chunk 1 failed: Whisper transcription failed: simulated failure of chunk 1"));
    EXPECT_FALSE(log.contains("Cleanup failed"));
}

TEST_F(Worker, CancelledBeforeTheFirstJobOnlyDeletes)
{
    auto [tx, rx] = ChunkChannel::create();
    tx.send({ 0, chunk(0) });
    tx.send({ 1, chunk(1) });
    tx.reset();
    // A recognizer that would fail the test if it ran: every run is an error result.
    auto results = transcribe_chunks_worker(std::move(rx), recognizer("exit=9\n"), allowed,
                                            std::make_shared<std::atomic<bool>>(true));
    // Cancelled chunks leave no result at all, not an error each.
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(count_wav_files(folder), 0u);
}

TEST_F(Worker, AVanishedChunkFileIsNoCleanupWarning)
{
    auto path = chunk(0);
    LogCapture log;
    // With the file gone the transcription fails, but the cleanup finds its work already done and
    // logs nothing.
    std::filesystem::remove(path);
    auto text = transcribe_and_cleanup_chunk(path, allowed, recognizer(""));
    EXPECT_FALSE(text);
    EXPECT_FALSE(log.contains("Cleanup failed"));
}

TEST_F(Worker, AChunkOutsideTheAllowedFoldersIsTranscribedButNotDeleted)
{
    auto outside = app.root() / "elsewhere-0000.wav";
    // The copy lies in the app's root, which is not among the allowed folders.
    std::filesystem::copy_file(chunk(0), outside);
    LogCapture log;
    auto text = transcribe_and_cleanup_chunk(outside, allowed, recognizer(""));
    EXPECT_EQ(text, "chunk0 samples160 rate16000");
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_TRUE(log.contains("[audio] Cleanup failed: outside allowed recorder dir(s): "));
}
