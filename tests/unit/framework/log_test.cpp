/*
 * Checks the log from the text of a single line up to the file it lands in. The fixture gives each
 * file test a path in its own temporary folder, while the open log and the stdout switch are
 * shared by the whole process and must be put back after each test. Most size tests lay down a
 * filler file first, then open the log and write lines, so the limit is met at a known byte. The
 * page log tests turn JSON arguments into a target and level, and send one record through the
 * plugin to the file.
 */
#include "framework/log.h"
#include "framework/paths.h"
#include "framework/plugins/log_plugin.h"
#include "test_support/fake_app.h"

#include <cstdlib>
#include <fcntl.h>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>

using namespace tovi::framework;
using tovi::test::TempDir;

namespace {

// A file that cannot be opened reads as an empty string, so a missing log shows up as a failed
// comparison in the caller.
std::string read_all(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>() };
}

// Replaces whatever the file held. The folder must exist already, since an output stream does not
// create one.
void write_filler(std::filesystem::path const& path, std::size_t size)
{
    std::ofstream file(path, std::ios::binary);
    std::string const line(size, 'x');
    file.write(line.data(), std::streamsize(line.size()));
}

// The file writer of the log, on a file of its own; stdout is kept quiet.
class LogFile : public ::testing::Test {
protected:
    // The switch holds for the whole process, so TearDown turns it on again.
    void SetUp() override { set_log_stdout_enabled(false); }
    void TearDown() override
    {
        // Closed before m_dir goes, and so that the next test starts without an open log.
        close_log_file();
        set_log_stdout_enabled(true);
    }

    // A failed ASSERT leaves just this function, not the test that called it.
    void open()
    {
        auto opened = open_log_file(m_path);
        ASSERT_TRUE(opened) << opened.error();
    }

    // Must stay above m_path, whose initial value is built from it.
    TempDir m_dir;
    std::filesystem::path m_path { m_dir.path() / "nested" / "logs" / "tovi.log" };
};

// Lines of one size: the format has a fixed width around the message.
std::size_t line_size(std::string_view message)
{
    // Target and level are the ones the size tests log with; time 0 serves because the date and
    // time take the same width for any present-day moment.
    return format_log_line(0, "tovi_desktop_lib", LogLevel::Info, message).size();
}

}

TEST(LogLine, IsWrittenInUtcWhateverTheLocalZone)
{
    setenv("TZ", "Europe/Paris", 1);
    // Makes the C library take up the changed TZ; the same is needed after it is unset.
    tzset();
    // 23:30 in Paris in winter is 22:30 UTC.
    EXPECT_EQ(format_log_line(1768516200, "tovi_desktop_lib", LogLevel::Info, "[startup] hello"),
              "[2026-01-15][22:30:00][tovi_desktop_lib][INFO] [startup] hello\n");
    // A line break inside the message is kept as it is, so one record can span two lines of the
    // file.
    EXPECT_EQ(format_log_line(0, "webview::webview", LogLevel::Warn, "two\nlines"),
              "[1970-01-01][00:00:00][webview::webview][WARN] two\nlines\n");
    // The environment belongs to the whole process, so the zone is taken out again for the tests
    // that follow.
    unsetenv("TZ");
    tzset();
}

TEST(LogLine, RotationRuleAtTheLimit)
{
    // 1,999,990 + 30 is 2,000,020 and passes the limit; 1,999,970 + 30 is exactly 2,000,000 and
    // still fits.
    EXPECT_TRUE(log_rotation_needed(1'999'990, 30));
    EXPECT_FALSE(log_rotation_needed(1'999'970, 30));
    EXPECT_TRUE(log_rotation_needed(2'000'000, 1));
    // An empty file takes any line whole, however long.
    EXPECT_FALSE(log_rotation_needed(0, 3'000'000));
}

TEST_F(LogFile, LineThatWouldPassTheLimitStartsANewFile)
{
    auto const size = line_size("x");
    std::filesystem::create_directories(m_path.parent_path());
    // The filler and the line together come to one byte over the limit.
    write_filler(m_path, LOG_MAX_FILE_SIZE - size + 1);
    open();
    log_info("tovi_desktop_lib", "x");
    auto text = read_all(m_path);
    // The size of one line means that nothing of the filler is left in front of it.
    EXPECT_EQ(text.size(), size);
    EXPECT_TRUE(text.starts_with("[")) << text.substr(0, 40);
}

TEST_F(LogFile, LineThatFitsExactlyIsAppendedAndTheNextStartsANewFile)
{
    auto const size = line_size("x");
    std::filesystem::create_directories(m_path.parent_path());
    // Filler and line together come to exactly the limit, so the first line is appended and the
    // second finds no room.
    write_filler(m_path, LOG_MAX_FILE_SIZE - size);
    open();
    log_info("tovi_desktop_lib", "x");
    EXPECT_EQ(std::filesystem::file_size(m_path), LOG_MAX_FILE_SIZE);
    log_info("tovi_desktop_lib", "x");
    EXPECT_EQ(std::filesystem::file_size(m_path), size);
}

TEST_F(LogFile, FileAtTheLimitFromAnEarlierRunIsBegunAnewAtOpen)
{
    std::filesystem::create_directories(m_path.parent_path());
    write_filler(m_path, LOG_MAX_FILE_SIZE);
    open();
    // Checked before any line is written: opening alone has emptied the full file.
    EXPECT_EQ(std::filesystem::file_size(m_path), 0u);
    log_debug("tovi_desktop_lib::database", "not written");
    log_warn("tovi_desktop_lib", "kept");
    // Read while the log is still open, so the warning must have reached the file without waiting
    // for a close.
    auto text = read_all(m_path);
    EXPECT_EQ(text.find("not written"), std::string::npos);
    EXPECT_NE(text.find("[tovi_desktop_lib][WARN] kept\n"), std::string::npos);
}

TEST_F(LogFile, MissingFolderIsCreatedWithItsParents)
{
    // Neither "nested" nor "logs" exists yet, as SetUp creates no folders.
    open();
    log_info("tovi_desktop_lib", "first");
    EXPECT_TRUE(std::filesystem::exists(m_path));
}

// Close-on-exec flags of this process's descriptors that lead to `path`.
std::vector<bool> close_on_exec_flags_of(std::filesystem::path const& path)
{
    std::vector<bool> flags;
    // On Linux each entry here is a link named after a descriptor number and leading to what that
    // descriptor has open.
    for (auto const& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // A descriptor may be closed between the listing and this call; the error form then gives
        // an empty path, which does not match, instead of throwing.
        if (std::filesystem::read_symlink(entry.path(), error) != path)
            continue;
        int const flag = ::fcntl(std::stoi(entry.path().filename().string()), F_GETFD);
        // A failed fcntl gives -1, which has all bits set and would pass the mask alone, so the
        // sign is tested first.
        flags.push_back(flag >= 0 && (flag & FD_CLOEXEC));
    }
    return flags;
}

// The recognizers and a restarted program must not inherit the log open for writing, at
// the first open and after a rotation alike.
TEST_F(LogFile, TheFileIsOpenCloseOnExec)
{
    open();
    // Compares the number of descriptors too: exactly one may lead to the file, and its flag must
    // be set.
    EXPECT_EQ(close_on_exec_flags_of(m_path), std::vector<bool> { true });
    // Fills the file so that the next open has to begin it anew.
    write_filler(m_path, LOG_MAX_FILE_SIZE);
    close_log_file();
    open();
    EXPECT_EQ(close_on_exec_flags_of(m_path), std::vector<bool> { true });
    // The file is empty here and takes this oversized line whole; the line after it then forces a
    // rotation while the log is open.
    log_info("tovi_desktop_lib", "{}", std::string(LOG_MAX_FILE_SIZE, 'x'));
    log_info("tovi_desktop_lib", "after the rotation");
    EXPECT_EQ(close_on_exec_flags_of(m_path), std::vector<bool> { true });
}

TEST(PageLog, LevelsTargetsAndArgumentErrors)
{
    using Json = nlohmann::ordered_json;
    struct Case {
        Json args;
        std::string target;
        LogLevel level;
    };
    // Levels 2 to 5 run from Debug to Error. A location is appended to "webview" after "::";
    // without one the target is plain "webview".
    for (auto const& [args, target, level] : std::initializer_list<Case> {
             { { { "level", 3 }, { "message", "[Recording] start" }, { "location", "webview" } }, "webview::webview", LogLevel::Info },
             { { { "level", 4 }, { "message", "m" }, { "location", "webview" } }, "webview::webview", LogLevel::Warn },
             { { { "level", 5 }, { "message", "m" } }, "webview", LogLevel::Error },
             { { { "level", 2 }, { "message", "m" }, { "location", "x" } }, "webview::x", LogLevel::Debug },
         }) {
        auto record = read_page_log_record(args);
        ASSERT_TRUE(record) << args.dump() << ": " << record.error();
        EXPECT_EQ(record->target, target);
        EXPECT_EQ(record->level, level);
    }
    EXPECT_EQ(read_page_log_record({ { "level", 7 }, { "message", "m" } }).error(),
              "invalid value: integer `7`, expected one of `1`, `2`, `3`, `4`, `5`");
    EXPECT_EQ(read_page_log_record({ { "level", 3 } }).error(), "missing field `message`");
    // Digits in a string are not converted to a number.
    EXPECT_EQ(read_page_log_record({ { "level", "3" }, { "message", "m" } }).error(),
              "invalid type: string \"3\", expected i32");
}

TEST(PageLog, LogCommandWritesTheLineToTheFile)
{
    tovi::test::FakeApp app;
    set_log_stdout_enabled(false);
    auto plugin = make_log_plugin();
    ASSERT_TRUE(plugin->setup(app));
    auto path = *app.paths().app_log_dir() / "tovi.log";
    nlohmann::ordered_json args { { "level", 4 }, { "message", "[Recording] no microphone" }, { "location", "webview" } };
    ASSERT_TRUE(plugin->invoke(PluginCall { "log", args, "main", app }));
    // There is no fixture here to do it, so the test closes the log and restores stdout itself.
    close_log_file();
    set_log_stdout_enabled(true);
    auto text = read_all(path);
    EXPECT_NE(text.find("][webview::webview][WARN] [Recording] no microphone\n"), std::string::npos) << text;
}
