#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovi::platform {

// How a child ended: its exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
    bool success() const { return code && *code == 0; }
};

struct CapturedOutput {
    ExitStatus status;
    std::string standard_output;
    std::string standard_error;
};

// Runs `program` with `arguments` (no shell), standard input on the null device, and
// captures both outputs whole. Fails with the system's text when it cannot be started,
// watched or waited for. Children of this layer inherit no descriptor but the standard three.
std::expected<CapturedOutput, std::string> run_and_capture(std::filesystem::path const& program,
                                                           std::vector<std::string> const& arguments);

// A running child whose standard output is a pipe read line by line and whose standard
// error goes to the null device.
class StreamingChild {
public:
    static std::expected<StreamingChild, std::string> spawn(std::filesystem::path const& program,
                                                            std::vector<std::string> const& arguments);

    StreamingChild(StreamingChild&& other) noexcept;
    StreamingChild& operator=(StreamingChild&& other) noexcept;
    StreamingChild(StreamingChild const&) = delete;
    ~StreamingChild();

    int pid() const { return m_pid; }

    // Next line without its line feed; nullopt at end of output or on a read error.
    // Only one thread may read.
    std::optional<std::string> read_line();

    // SIGKILL, then reap. Safe to call more than once and from another thread than the reader.
    void kill_and_wait();
    // Reaps the child if it has ended; true when it has.
    bool try_wait();

    // Hands the read end of the pipe to the caller (for a reader thread); the object keeps
    // the process. The caller closes the descriptor.
    int release_stdout();

private:
    StreamingChild(int pid, int stdout_fd)
        : m_pid(pid)
        , m_stdout_fd(stdout_fd)
    {
    }
    int m_pid { -1 };
    int m_stdout_fd { -1 };
    bool m_reaped { false };
    std::string m_pending;
};

// Reads lines from a descriptor until its end; used by reader threads that own the pipe.
class LineReader {
public:
    explicit LineReader(int fd)
        : m_fd(fd)
    {
    }
    std::optional<std::string> next();

private:
    int m_fd;
    std::string m_pending;
    bool m_eof { false };
};

}
