#include "history_fixture.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <random>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tovi::test {
namespace {

// Starts the child with the given data folder, lets it run for `run_for` (counted from its
// first answer when `after_first_answer`, so that slow start-ups still get killed while
// inserting), kills it with SIGKILL and returns every id it had been answered.
std::vector<std::string> run_and_kill(std::filesystem::path const& data_home, std::string const& prefix,
                                      std::chrono::milliseconds run_for, bool after_first_answer)
{
    int pipe_fds[2];
    EXPECT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
    pid_t const child = ::fork();
    if (child == 0) {
        ::dup2(pipe_fds[1], STDOUT_FILENO);
        ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
        ::execl(HISTORY_CRASH_CHILD, HISTORY_CRASH_CHILD, prefix.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipe_fds[1]);
    std::string output;
    char buffer[65536];
    if (after_first_answer) {
        pollfd poll_fd { pipe_fds[0], POLLIN, 0 };
        if (::poll(&poll_fd, 1, 10'000) > 0) {
            auto const count = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (count > 0)
                output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    auto const deadline = std::chrono::steady_clock::now() + run_for;
    while (true) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd poll_fd { pipe_fds[0], POLLIN, 0 };
        if (::poll(&poll_fd, 1, static_cast<int>(left.count())) > 0) {
            auto const count = ::read(pipe_fds[0], buffer, sizeof buffer);
            if (count <= 0)
                break;
            output.append(buffer, static_cast<std::size_t>(count));
        }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the child ended by itself with status " << status;
    while (true) {
        auto const count = ::read(pipe_fds[0], buffer, sizeof buffer);
        if (count <= 0)
            break;
        output.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(pipe_fds[0]);

    std::vector<std::string> ids;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        ids.push_back(line);
    return ids;
}

TEST(HistoryCrash, EveryAnsweredInsertSurvivesSigkill)
{
    TempDir data_home;
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> pause(1, 80);
    std::set<std::string> answered;
    // At least forty kills, and more on a slow machine until enough inserts have answered
    // for the check to mean something.
    int runs = 0;
    for (int run = 0; run < 400 && (run < 40 || answered.size() <= 100); ++run, ++runs) {
        // Every other run may also be killed during start-up, before its first answer.
        auto ids = run_and_kill(data_home.path(), "run" + std::to_string(run), std::chrono::milliseconds(pause(random)),
                                run % 2 == 0);
        answered.insert(ids.begin(), ids.end());
    }
    ASSERT_GT(answered.size(), 100u) << "the child did too little work to show anything";
    std::printf("%zu answered inserts over %d killed runs\n", answered.size(), runs);

    RawDatabase raw(data_home.path() / "com.orvane.tovi" / "tovi.db");
    EXPECT_EQ(raw.single("PRAGMA integrity_check"), "ok");
    auto stored = raw.rows("SELECT id FROM transcriptions");
    std::set<std::string> stored_ids(stored.begin(), stored.end());
    std::vector<std::string> lost;
    for (auto const& id : answered) {
        if (!stored_ids.contains(id))
            lost.push_back(id);
    }
    EXPECT_TRUE(lost.empty()) << lost.size() << " answered inserts are missing, first " << lost.front();
}

}
}
