#include "platform/child_process.h"
#include "platform/line_reader.h"

#include <atomic>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

namespace {

// When set, poll() fails once with this error: the capture loop's failure path, which no
// real pipe can be made to take.
std::atomic<int> failing_poll_error { 0 };

}

// Every poll() of this test program passes through here.
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    if (int const error = failing_poll_error.exchange(0); error != 0) {
        errno = error;
        return -1;
    }
    using Poll = int (*)(pollfd*, nfds_t, int);
    static auto const real_poll = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    return real_poll(fds, count, timeout);
}

namespace tovi::platform {
namespace {

// Descriptors that this process leaves open without close-on-exec, as a library might.
class InheritableDescriptors {
public:
    InheritableDescriptors()
    {
        m_file = ::open("/dev/null", O_RDONLY);
        if (::pipe(m_pipe) != 0)
            m_pipe[0] = m_pipe[1] = -1;
    }
    ~InheritableDescriptors()
    {
        for (int fd : { m_file, m_pipe[0], m_pipe[1] })
            if (fd >= 0)
                ::close(fd);
    }
    bool ready() const { return m_file > 2 && m_pipe[0] > 2 && m_pipe[1] > 2; }

private:
    int m_file { -1 };
    int m_pipe[2] { -1, -1 };
};

// What the child sees in /proc/self/fd: the three standard streams and the listing's own
// handle of the folder, which takes the lowest free number.
std::string const ONLY_STANDARD_STREAMS = "0\n1\n2\n3\n";

TEST(ChildProcess, ACapturedChildInheritsOnlyTheStandardStreams)
{
    InheritableDescriptors open_here;
    ASSERT_TRUE(open_here.ready());
    auto listed = run_and_capture("/bin/ls", { "/proc/self/fd" });
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_TRUE(listed->status.success());
    EXPECT_EQ(listed->standard_output, ONLY_STANDARD_STREAMS);
}

TEST(ChildProcess, AStreamingChildInheritsOnlyTheStandardStreams)
{
    InheritableDescriptors open_here;
    ASSERT_TRUE(open_here.ready());
    auto child = StreamingChild::spawn("/bin/ls", { "/proc/self/fd" });
    ASSERT_TRUE(child) << child.error();
    std::string listed;
    LineReader lines(child->release_stdout());
    while (auto line = lines.next())
        listed += *line + "\n";
    EXPECT_EQ(listed, ONLY_STANDARD_STREAMS);
}

// With SIGCHLD ignored the system reaps children itself, and waitpid fails with ECHILD:
// there is no exit code to report, so the run is a failure, not exit code 0.
TEST(ChildProcess, AFailedWaitIsAFailureNotACleanExit)
{
    auto const previous = std::signal(SIGCHLD, SIG_IGN);
    auto ran = run_and_capture("/bin/sh", { "-c", "echo partial; exit 3" });
    std::signal(SIGCHLD, previous);
    ASSERT_FALSE(ran) << "exit code " << ran->status.code.value_or(-1);
    EXPECT_EQ(ran.error(), "No child processes");
}

TEST(ChildProcess, AFailedPollIsAFailureNotAShortCapture)
{
    failing_poll_error = ENOMEM;
    auto ran = run_and_capture("/bin/sh", { "-c", "sleep 0.2; echo late" });
    ASSERT_FALSE(ran) << "captured " << ran->standard_output;
    EXPECT_EQ(ran.error(), "Cannot allocate memory");
    // The child was ended and reaped, not left behind.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

}
}
