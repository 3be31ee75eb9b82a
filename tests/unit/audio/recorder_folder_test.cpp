/*
 * Checks how recordings left in the recorder folder are found and deleted, with real files under a
 * FakeApp's temporary folder. The path runs from recorder_dir(), which creates the folder, through
 * allowed_recorder_dirs() and list_recordings(), to safe_delete_recording() or
 * startup_cleanup_thread(). Listing goes by name, while deletion looks at the resolved path and
 * the file type, so the tests plant links, directories and look-alike names that pass one step and
 * must fail at another.
 */
#include "audio/recorder_folder.h"
#include "framework/log.h"
#include "test_support/fake_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tovi;
using tovi::test::FakeApp;
namespace fs = std::filesystem;

class RecorderFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // The log lies inside the application's folder; TearDown closes it before app is destroyed
        // and the folder removed.
        ASSERT_TRUE(framework::open_log_file(app.root() / "log" / "tovi.log"));
    }
    void TearDown() override { framework::close_log_file(); }
    std::string log_text() const
    {
        std::ifstream in(app.root() / "log" / "tovi.log");
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    fs::path touch(fs::path const& path)
    {
        // Creates missing parents, so a test can build a tree in one call. The stream is a
        // temporary that closes at the end of its statement, so the file is complete when the path
        // is returned.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path;
    }
    FakeApp app;
};

TEST(WavExtension, IsTheLastDotsPartInAnyCase)
{
    EXPECT_TRUE(has_wav_extension("a/chunk.wav"));
    EXPECT_TRUE(has_wav_extension("CHUNK.WAV"));
    EXPECT_TRUE(has_wav_extension("x.tar.Wav"));
    // The last dot splits this name into the stem . and the extension .wav; in .wav alone the
    // leading dot starts the stem and there is no extension.
    EXPECT_TRUE(has_wav_extension("..wav"));
    EXPECT_FALSE(has_wav_extension(".wav"));
    EXPECT_FALSE(has_wav_extension("wav"));
    EXPECT_FALSE(has_wav_extension("chunk.wave"));
    EXPECT_FALSE(has_wav_extension("chunk.wav.txt"));
    EXPECT_FALSE(has_wav_extension("chunk.wa"));
}

TEST(ChunkFileName, IsTheIdADashFourOrMoreDigitsAndTheWavExtension)
{
    // The id may be empty or hold dots and dashes of its own; what counts is the part after the
    // last dash.
    for (char const* name : { "a/abc-0000.wav", "abc-0007.WAV", "abc-12345.Wav", "-0000.wav", "x.y-0001.wav",
                              "6f1c2a9e-1b2c-4d5e-8f90-123456789abc-0003.wav" })
        EXPECT_TRUE(has_chunk_file_name(name)) << name;
    for (char const* name : { "song.wav", "CHUNK.WAV", "abc-000.wav", "abc0000.wav", "abc-00a0.wav", "abc-0000.wave",
                              "abc-0000.wav.txt", "abc-0000", ".wav", "..wav" })
        EXPECT_FALSE(has_chunk_file_name(name)) << name;
}

TEST_F(RecorderFolder, FirstStartHasNoAllowedFolderAndNothingToClean)
{
    // Asked before recorder_dir() has created the folder: one that does not exist is left out, and
    // the same call gives it further down.
    auto const allowed = allowed_recorder_dirs(app);
    EXPECT_TRUE(allowed.empty());
    EXPECT_TRUE(list_recordings(allowed).empty());
    auto const folder = recorder_dir(app);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, app.data_dir() / "recorder");
    // Data and local data are one folder here; the list keeps it once, canonical.
    EXPECT_EQ(allowed_recorder_dirs(app), std::vector<fs::path> { fs::canonical(*folder) });
}

TEST_F(RecorderFolder, ReportsAFolderThatCannotBeCreated)
{
    touch(app.data_dir()); // a file where the data folder should be
    auto const folder = recorder_dir(app);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error(), "cannot create " + (app.data_dir() / "recorder").string() + ": Not a directory");
}

TEST_F(RecorderFolder, ListsChunkEntriesOnlyAndWarnsAboutUnreadableFolders)
{
    auto const folder = *recorder_dir(app);
    touch(folder / "CHUNK-0001.WAV");
    touch(folder / "a-0000.wav");
    touch(folder / "chunk.wave");
    touch(folder / "chunk.wav.txt");
    touch(folder / "deeper" / "b-0000.wav");
    // A directory named like a chunk is listed too, since the name alone decides here; its type is
    // looked at on deletion. The file in deeper shows that subfolders are not searched.
    fs::create_directories(folder / "x-0000.wav");
    auto listed = list_recordings({ folder, app.root() / "missing" });
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<fs::path> { folder / "CHUNK-0001.WAV", folder / "a-0000.wav", folder / "x-0000.wav" }));
    EXPECT_NE(log_text().find("[audio] Cannot inspect " + (app.root() / "missing").string() + ": No such file or directory"),
              std::string::npos);
}

TEST_F(RecorderFolder, SafeDeleteRefusesEverythingButARegularWavFileInside)
{
    auto const folder = *recorder_dir(app);
    auto const allowed = allowed_recorder_dirs(app);
    auto const canonical = fs::canonical(folder);
    auto const outside = touch(app.root() / "outside.wav");
    // Its folder's name begins with recorder, so comparing paths as plain text would take it for a
    // file inside.
    auto const sibling = touch(app.data_dir() / "recorder-old" / "a.wav");
    auto const text = touch(folder / "notes.txt");
    // Links are judged by their target: the first leads out of the folder, and the second ends in
    // .wav but resolves to notes.txt.
    fs::create_symlink(outside, folder / "link-out.wav");
    fs::create_symlink(text, folder / "link-to-text.wav");
    fs::create_directories(folder / "x.wav");
    auto const chunk = touch(folder / "CHUNK.WAV");

    struct Row {
        fs::path path;
        std::string error; // empty: deleted
    };
    // A missing file counts as deleted even though its path lies outside the folder.
    std::vector<Row> const rows {
        { app.root() / "gone.wav", "" },
        { sibling, "outside allowed recorder dir(s): " + fs::canonical(sibling).string() },
        { folder / "link-out.wav", "outside allowed recorder dir(s): " + fs::canonical(outside).string() },
        { folder / "link-to-text.wav", "refusing to delete non-wav file: " + (canonical / "notes.txt").string() },
        { folder / "notes.txt", "refusing to delete non-wav file: " + (canonical / "notes.txt").string() },
        { folder / "x.wav", "not a regular file: " + (canonical / "x.wav").string() },
        // The refusal names the canonical path, not the one passed in.
        { folder / ".." / "recorder-old" / "a.wav", "outside allowed recorder dir(s): " + fs::canonical(sibling).string() },
        { chunk, "" },
    };
    for (auto const& row : rows) {
        auto const deleted = safe_delete_recording(row.path.string(), allowed);
        if (row.error.empty())
            EXPECT_TRUE(deleted) << row.path << ": " << deleted.error();
        else
            EXPECT_EQ(deleted, std::unexpected(row.error)) << row.path;
    }
    EXPECT_FALSE(fs::exists(chunk));
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(fs::exists(sibling));
    EXPECT_TRUE(fs::exists(text));
    // With no allowed folder even a regular .wav file in the recorder folder is refused.
    EXPECT_EQ(safe_delete_recording(touch(folder / "b.wav").string(), {}),
              std::unexpected("outside allowed recorder dir(s): " + (canonical / "b.wav").string()));
}

TEST_F(RecorderFolder, StartUpCleanUpDeletesLeftChunksAndGoesOnAfterARefusal)
{
    auto const folder = *recorder_dir(app);
    touch(folder / "old-0000.wav");
    touch(folder / "old-0001.WAV");
    fs::create_directories(folder / "x-0000.wav");
    touch(folder / "keep.txt");
    auto const allowed = allowed_recorder_dirs(app);
    auto files = list_recordings(allowed);
    // Descending names put the directory x-0000.wav first, so both old files can go only if the
    // thread carries on after the refusal.
    std::sort(files.begin(), files.end(), [](auto const& a, auto const& b) { return a.filename() > b.filename(); });
    ASSERT_EQ(files.size(), 3u);
    std::thread(startup_cleanup_thread, files, allowed).join();
    EXPECT_FALSE(fs::exists(folder / "old-0000.wav"));
    EXPECT_FALSE(fs::exists(folder / "old-0001.WAV"));
    EXPECT_TRUE(fs::exists(folder / "x-0000.wav"));
    EXPECT_TRUE(fs::exists(folder / "keep.txt"));
    EXPECT_NE(log_text().find("[audio] Cleanup failed: not a regular file: " + (fs::canonical(folder) / "x-0000.wav").string()),
              std::string::npos);
}

// The recorder folder made a link to the user's own folder of recordings: the clean-up
// takes only what is named like a chunk, and says once what it leaves.
TEST_F(RecorderFolder, StartUpCleanUpThroughALinkedFolderLeavesTheUsersFiles)
{
    // None of these fits the chunk pattern: take-001.wav comes closest, with three digits where
    // four are needed.
    auto const music = app.root() / "Music";
    auto const kept = { touch(music / "song.wav"), touch(music / "Take 1.WAV"), touch(music / "take-001.wav"),
                        touch(music / "notes.txt") };
    auto const left_over = { touch(music / "abc-0000.wav"), touch(music / "abc-12345.WAV") };
    fs::create_directories(app.data_dir());
    // Made before anything creates the recorder folder, as the name must still be free.
    // allowed_recorder_dirs() then gives the link's target, so the files count as inside.
    fs::create_symlink(music, app.data_dir() / "recorder");

    auto const allowed = allowed_recorder_dirs(app);
    ASSERT_EQ(allowed, std::vector<fs::path> { fs::canonical(music) });
    auto const files = list_recordings(allowed);
    EXPECT_EQ(files.size(), 2u);
    std::thread(startup_cleanup_thread, files, allowed).join();

    for (auto const& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;
    for (auto const& path : left_over)
        EXPECT_FALSE(fs::exists(path)) << path;
    auto const log = log_text();
    for (char const* name : { "song.wav", "Take 1.WAV", "take-001.wav" }) {
        auto const line = "[audio] Leaving " + (fs::canonical(music) / name).string() + ": not a chunk file";
        // Searching again from one character past the first match shows that the line is not
        // repeated.
        auto const first = log.find(line);
        EXPECT_NE(first, std::string::npos) << line;
        EXPECT_EQ(log.find(line, first + 1), std::string::npos) << line;
    }
    // Files without the .wav extension are passed over silently.
    EXPECT_EQ(log.find("notes.txt"), std::string::npos);
    EXPECT_EQ(log.find("Cleanup failed"), std::string::npos);
}
