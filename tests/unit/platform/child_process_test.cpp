#include "platform/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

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
    while (auto line = child->read_line())
        listed += *line + "\n";
    EXPECT_EQ(listed, ONLY_STANDARD_STREAMS);
}

}
}
