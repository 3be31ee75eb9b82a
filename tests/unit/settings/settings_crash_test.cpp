/*
 * Starts a separate writer process again and again, kills it at a random moment and checks that
 * the settings file is either absent or a complete record. The data folder stays the same for all
 * runs, so each run also meets what earlier killed writers left there.
 */
#include "settings/settings.h"
#include "test_support/fake_app.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tovi::test {
namespace {

TEST(SettingsCrash, WriterKilledMidWriteNeverLeavesAnUnreadableFile)
{
    FakeApp app; // the child shares its data folder through the environment
    auto const file = app.data_dir() / "settings.json";
    std::mt19937 random(5);
    std::uniform_int_distribution<int> pause(1, 30);
    int const runs = 60;
    int checked = 0;
    for (int run = 0; run < runs; ++run) {
        // The forked child only calls exec. If that fails it leaves through _exit, which skips the
        // exit handlers and stream buffers copied from the parent.
        pid_t const child = ::fork();
        if (child == 0) {
            ::execl(SETTINGS_WRITER_CHILD, SETTINGS_WRITER_CHILD, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Odd runs wait for the first write, so slow start-ups are still killed while writing.
        for (int wait = 0; run % 2 == 1 && wait < 5000 && !std::filesystem::exists(file); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // A writer that ended before the kill could not start or failed to write, so the run would
        // prove nothing.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with status " << status;
        if (!std::filesystem::exists(file))
            continue;
        std::ifstream stream(file, std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        auto read = deserialize_settings(text.str());
        ASSERT_TRUE(read) << "run " << run << ": " << read.error() << " in " << text.str().size() << " bytes";
        // The writer turns the button on exactly when the colour has 4000 characters, so a mixture
        // of its two records would break this equality.
        EXPECT_EQ(read->show_record_button, read->accent_color.size() == 4000);
        ++checked;
    }
    // Of the 60 runs the 30 odd ones wait for the file, so 30 checks are expected even if the even
    // runs were all killed too early.
    EXPECT_GE(checked, runs / 2);

    // The next write clears what the killed writers left behind.
    ASSERT_TRUE(write_settings(app, default_settings()));
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(app.data_dir()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string> { "settings.json" });
}

}
}
