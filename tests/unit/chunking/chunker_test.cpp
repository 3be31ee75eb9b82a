/*
 * Pins down where a recording is cut into chunks and what becomes of them. The pure functions are
 * checked first, then the Chunker, which takes sample blocks through push() and gives out the
 * remainder in finish(), and last chunker_loop(), which joins a sample channel to files and a job
 * channel. Much of the audio is seeded noise with a quieter stretch at a known place, so the
 * expected cut can be worked out by hand. The plain search serves as the reference for the
 * incremental one.
 */
#include "audio/recorder_folder.h"
#include "chunking/chunker.h"
#include "framework/log.h"
#include "test_support/fake_app.h"
#include "test_support/speech_like_audio.h"

#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

using namespace tovi;
using tovi::test::TempDir;

using tovi::test::speech_like;

namespace {

// Loud noise with an optional run of samples set to `quiet` (scaled noise, or 0).
std::vector<float> noise(std::size_t length, unsigned seed = 1)
{
    // Values spread evenly over -0.5 to 0.5 have a mean square of about 0.083, and the fixed seed
    // gives the same buffer again for the same length.
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> buffer(length);
    for (auto& value : buffer)
        value = sample(random);
    return buffer;
}

// Changes the samples from the first index up to but not including the second, clamped to the
// buffer. Energy goes with the square of scale: 0.5 leaves a quarter and 0.1 a hundredth.
void quiet(std::vector<float>& buffer, std::size_t from, std::size_t to, float scale = 0.0f)
{
    for (auto index = from; index < std::min(to, buffer.size()); ++index)
        buffer[index] *= scale;
}

}

struct CutCase {
    char const* name;
    std::uint32_t rate;
    std::function<std::vector<float>(std::uint32_t)> buffer;
    SilenceCut expected;
};

class FindSilenceCut : public testing::TestWithParam<CutCase> { };

TEST_P(FindSilenceCut, CutsWhereTheRulesSay)
{
    auto const& row = GetParam();
    auto const buffer = row.buffer(row.rate);
    EXPECT_EQ(find_silence_cut(buffer, row.rate, CHUNKING_PARAMS), row.expected);
    // The search the chunker uses gives the same answer from a cold start.
    IncrementalSilenceSearch incremental(row.rate);
    EXPECT_EQ(incremental.find(buffer), row.expected);
}

// Expected cuts come from window numbers. A window is rate / 50 samples, 320 at 16,000 Hz, and a
// block is 15 windows, 4,800 samples. The cut falls at the start of the block's middle window,
// hence the + 7: quiet from 25 s begins at window 400,000 / 320 = 1,250, so the cut is 1,257 x 320
// = 402,240. At 11,025 Hz the search starts at window 1,002, sample 220,440, a little before 20 s.
// The two 31 s cases differ in scale alone: 0.1 is cut, 0.5 is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, FindSilenceCut,
    testing::Values(
        // Silence from 20 s on (here from 19 s, so window u is silent whatever the rounding):
        // every block sums to 0 and the earliest wins: (u + 7) x w.
        CutCase { "silence_from_20s_at_48k", 48000,
                  [](std::uint32_t r) { auto b = noise(30 * r); quiet(b, 19 * r, 30 * r); return b; },
                  { true, 1007 * 960 } },
        CutCase { "silence_from_20s_at_44100", 44100,
                  [](std::uint32_t r) { auto b = noise(30 * r); quiet(b, 19 * r, 30 * r); return b; },
                  { true, (882000 / 882 + 7) * 882 } },
        // 11,025 Hz: w = 220 (rounded down), u = floor(220,500 / 220) = 1002.
        CutCase { "silence_from_20s_at_11025", 11025,
                  [](std::uint32_t r) { auto b = noise(30 * r); quiet(b, 19 * r, 30 * r); return b; },
                  { true, 1009 * 220 } },
        CutCase { "under_30s_never_searches", 16000,
                  [](std::uint32_t r) { auto b = noise(30 * r - 1); quiet(b, 20 * r, 30 * r); return b; }, { false, 0 } },
        CutCase { "all_loud_before_45s", 16000, [](std::uint32_t r) { return noise(45 * r - 1); }, { false, 0 } },
        // Once 45 s are buffered the quietest block is taken whatever its energy (here one
        // block of 15 windows at half the level).
        CutCase { "all_loud_forced_at_45s", 16000,
                  [](std::uint32_t r) { auto b = noise(45 * r); quiet(b, 33 * r, 33 * r + 4800, 0.5f); return b; },
                  { true, (33 * 16000 / 320 + 7) * 320 } },
        // Relative threshold: a block at 1/10 of the level (1/100 energy) is quiet enough.
        CutCase { "relative_threshold", 16000,
                  [](std::uint32_t r) { auto b = noise(31 * r); quiet(b, 25 * r, 25 * r + 4800, 0.1f); return b; },
                  { true, (25 * 16000 / 320 + 7) * 320 } },
        CutCase { "half_level_is_not_quiet", 16000,
                  [](std::uint32_t r) { auto b = noise(31 * r); quiet(b, 25 * r, 25 * r + 4800, 0.5f); return b; }, { false, 0 } },
        CutCase { "rate_below_50_has_no_window", 40, [](std::uint32_t r) { return std::vector<float>(100 * r, 0.0f); },
                  { false, 0 } }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(FrameEnergies, AreMeanSquaresOfEachWindow)
{
    // With two samples a window the energies are (1 + 1) / 2 = 1, (0.25 + 0.25) / 2 = 0.25 and (0
    // + 4) / 2 = 2, which binary holds exactly, so they can be compared for equality.
    std::vector<float> buffer { 1.0f, 1.0f, 0.5f, -0.5f, 0.0f, 2.0f };
    EXPECT_EQ(frame_energies(buffer, 2, 0, 3), (std::vector<double> { 1.0, 0.25, 2.0 }));
    // The last two arguments are a range of windows, the end left out: 1 to 2 is the second window
    // alone.
    EXPECT_EQ(frame_energies(buffer, 2, 1, 2), (std::vector<double> { 0.25 }));
}

TEST(SecondsToSamples, TruncatesAndSaturates)
{
    EXPECT_EQ(seconds_to_samples(45.0f, 48000), 2'160'000u);
    EXPECT_EQ(seconds_to_samples(-1.0f, 48000), 0u);
    EXPECT_EQ(seconds_to_samples(std::numeric_limits<float>::quiet_NaN(), 48000), 0u);
    EXPECT_EQ(seconds_to_samples(std::numeric_limits<float>::infinity(), 1), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cut_window_length(48000), 960u);
    EXPECT_EQ(cut_window_length(44100), 882u);
    EXPECT_EQ(cut_window_length(49), 0u);
}

TEST(ChunkFileName, PadsToFourDigits)
{
    EXPECT_EQ(chunk_file_name("abc", 0), "abc-0000.wav");
    EXPECT_EQ(chunk_file_name("abc", 7), "abc-0007.wav");
    // Four digits are a minimum, so numbers from 10,000 on keep all their digits and names stay
    // distinct.
    EXPECT_EQ(chunk_file_name("abc", 10000), "abc-10000.wav");
    EXPECT_EQ(chunk_file_name("abc", 12345), "abc-12345.wav");
}

namespace {

std::vector<std::size_t> chunk_lengths(std::uint32_t rate, std::vector<float> const& audio, std::size_t block,
                                       CutSearch search = CutSearch::Incremental)
{
    std::vector<std::size_t> lengths;
    Chunker chunker(rate, [&](std::span<float const> chunk) { lengths.push_back(chunk.size()); }, search);
    // block must be above 0 or the offset would not move. The last piece may be shorter, and empty
    // audio goes straight to finish().
    for (std::size_t offset = 0; offset < audio.size(); offset += block)
        chunker.push(std::span<float const>(audio).subspan(offset, std::min(block, audio.size() - offset)));
    chunker.finish();
    return lengths;
}

}

TEST(Chunker, EndFlushKeepsExactly45SecondsWholeAndSearchesOneSamplePast)
{
    std::uint32_t const rate = 16000;
    // The last search while receiving runs at 44.9 s and finds nothing; the last 0.1 s (and
    // one sample) arrive without a search, so the end flush sees the remainder.
    auto feed = [&](std::vector<float> const& audio) {
        std::vector<std::size_t> lengths;
        Chunker chunker(rate, [&](std::span<float const> chunk) { lengths.push_back(chunk.size()); });
        std::span<float const> all(audio);
        // 718,400 samples. The stretch at half level in past is not quiet enough for a cut here,
        // and is taken only once more than 45 s are left at the end.
        chunker.push(all.first(449 * rate / 10));
        chunker.push(all.subspan(449 * rate / 10));
        chunker.finish();
        return lengths;
    };
    EXPECT_EQ(feed(noise(45 * rate)), (std::vector<std::size_t> { 45 * rate }));
    auto past = noise(45 * rate + 1);
    quiet(past, 30 * rate, 30 * rate + 4800, 0.5f);
    // Window 1,500 plus 7 gives 482,240, leaving 720,001 - 482,240 = 237,761 samples for the
    // second chunk.
    auto const cut = (30 * rate / 320 + 7) * 320;
    EXPECT_EQ(feed(past), (std::vector<std::size_t> { cut, 45 * rate + 1 - cut }));
    EXPECT_EQ(chunk_lengths(rate, noise(10 * rate), 1000), (std::vector<std::size_t> { 10 * rate }));
    EXPECT_TRUE(chunk_lengths(rate, {}, 1000).empty());
}

TEST(Chunker, ARateBelow50HzCutsPlain45SecondPieces)
{
    // The window length is 0 at 40 Hz, so nothing is searched: 45 s are 1,800 samples, and 4,000 =
    // 1,800 + 1,800 + 400.
    EXPECT_EQ(chunk_lengths(40, std::vector<float>(100 * 40, 0.0f), 40), (std::vector<std::size_t> { 1800, 1800, 400 }));
}

TEST(Chunker, KeptEnergiesCutExactlyWhereTheStraightforwardSearchCuts)
{
    for (std::uint32_t rate : { 48000u, 44100u, 11025u, 16000u }) {
        auto const audio = speech_like(rate, 600, rate);
        auto const plain = chunk_lengths(rate, audio, rate / 100, CutSearch::Plain);
        auto const incremental = chunk_lengths(rate, audio, rate / 100, CutSearch::Incremental);
        EXPECT_EQ(incremental, plain) << rate;
        EXPECT_GT(plain.size(), 12u) << rate;
    }
}

class ChunkerLoop : public testing::Test {
protected:
    std::string log_text() const
    {
        std::ifstream in(dir.path() / "tovi.log");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    void SetUp() override
    {
        ASSERT_TRUE(framework::open_log_file(dir.path() / "tovi.log"));
        // chunker_loop() does not create its folder, as the last test relies on.
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { framework::close_log_file(); }

    TempDir dir;
    std::filesystem::path folder { dir.path() / "recorder" };
};

TEST_F(ChunkerLoop, WritesEachChunkAndSendsItsJobInOrder)
{
    auto [samples_tx, samples_rx] = SampleChannel::create();
    auto [chunks_tx, chunks_rx] = ChunkChannel::create();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    auto audio = noise(16000 * 35);
    quiet(audio, 16000 * 25, 16000 * 26);
    for (std::size_t offset = 0; offset < audio.size(); offset += 1600)
        samples_tx.send(SampleBlock(audio.begin() + offset, audio.begin() + offset + 1600));
    // An empty block does not end the recording; the end marker does.
    samples_tx.send(SampleBlock {});
    samples_tx.send(SampleEnd {});
    samples_tx.send(SampleBlock(16000, 0.5f)); // after the end marker: never read
    // Runs on the test's own thread after everything was sent. The loop takes over the job sender,
    // so recv() below comes back empty once the jobs are read.
    chunker_loop(std::move(samples_rx), std::move(chunks_tx), folder, "abc", cancelled, 16000);

    auto const first = (25 * 16000 / 320 + 7) * 320;
    std::vector<std::pair<std::uint64_t, std::uintmax_t>> jobs;
    while (auto job = chunks_rx.recv())
        jobs.emplace_back(job->chunk_number, std::filesystem::file_size(job->path));
    // A file is a 44-byte header and 2 bytes a sample: the cut at 402,240 gives 804,524 bytes, and
    // the remaining 157,760 samples give 315,564.
    EXPECT_EQ(jobs, (std::vector<std::pair<std::uint64_t, std::uintmax_t>> { { 0, 44 + 2 * first },
                                                                             { 1, 44 + 2 * (16000 * 35 - first) } }));
    EXPECT_TRUE(std::filesystem::exists(folder / "abc-0000.wav"));
    EXPECT_TRUE(std::filesystem::exists(folder / "abc-0001.wav"));
    EXPECT_NE(log_text().find("[recording] abc cut into 2 chunk(s)"), std::string::npos);
}

TEST_F(ChunkerLoop, NoSamplesMeansNoChunk)
{
    auto [samples_tx, samples_rx] = SampleChannel::create();
    auto [chunks_tx, chunks_rx] = ChunkChannel::create();
    samples_tx.reset(); // the capture went away without an end marker
    chunker_loop(std::move(samples_rx), std::move(chunks_tx), folder, "none", std::make_shared<std::atomic<bool>>(false), 16000);
    EXPECT_FALSE(chunks_rx.recv());
    EXPECT_NE(log_text().find("[recording] none cut into 0 chunk(s)"), std::string::npos);
}

TEST_F(ChunkerLoop, AfterACancelNoFileIsWrittenAndTheSummarySaysSo)
{
    auto [samples_tx, samples_rx] = SampleChannel::create();
    auto [chunks_tx, chunks_rx] = ChunkChannel::create();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::thread chunker(chunker_loop, std::move(samples_rx), std::move(chunks_tx), folder, "abc", cancelled, 16000);
    samples_tx.send(SampleBlock(16000 * 46, 0.2f)); // forced cut at 20.14 s, then one more pass
    // Waiting for the first job makes sure that one chunk exists before the flag is set.
    auto first = chunks_rx.recv();
    ASSERT_TRUE(first);
    cancelled->exchange(true);
    samples_tx.send(SampleBlock(16000 * 50, 0.2f));
    samples_tx.send(SampleEnd {});
    chunker.join();
    // Starts at 1 for the job already taken. Whether a second chunk gets out before the flag is
    // seen depends on timing, so the checks compare with the count instead of a fixed number.
    std::uint64_t jobs = 1;
    while (chunks_rx.recv())
        ++jobs;
    auto const used = jobs;
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()),
              static_cast<std::ptrdiff_t>(used));
    EXPECT_NE(log_text().find(fmt::format("[recording] abc cancelled; dropped {} chunk(s)", used)), std::string::npos);
}

TEST_F(ChunkerLoop, AChunkThatCannotBeWrittenUsesItsNumberAndSendsNoJob)
{
    auto [samples_tx, samples_rx] = SampleChannel::create();
    auto [chunks_tx, chunks_rx] = ChunkChannel::create();
    samples_tx.send(SampleBlock(1600, 0.2f));
    samples_tx.send(SampleEnd {});
    chunker_loop(std::move(samples_rx), std::move(chunks_tx), dir.path() / "missing", "abc",
                 std::make_shared<std::atomic<bool>>(false), 16000);
    EXPECT_FALSE(chunks_rx.recv());
    auto const log = log_text();
    EXPECT_NE(log.find("[recording] cannot write chunk 0: No such file or directory"), std::string::npos);
    // The failed chunk still counts in the summary, because its number is used up.
    EXPECT_NE(log.find("[recording] abc cut into 1 chunk(s)"), std::string::npos);
}
