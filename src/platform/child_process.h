#pragma once

#include "platform/file_system.h"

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

// A running child whose standard output is a pipe and whose standard error goes to the null
// device.
class StreamingChild {
public:
    static std::expected<StreamingChild, std::string> spawn(std::filesystem::path const& program,
                                                            std::vector<std::string> const& arguments);

    StreamingChild(StreamingChild&& other) noexcept;
    StreamingChild& operator=(StreamingChild&& other) noexcept;
    StreamingChild(StreamingChild const&) = delete;
    ~StreamingChild();

    int pid() const { return m_pid; }

    // SIGKILL, then reap. Safe to call more than once and from another thread than the reader.
    void kill_and_wait();

    // Hands the read end of the pipe to the caller (for a reader thread); the object keeps
    // the process.
    FileDescriptor release_stdout();

private:
    StreamingChild(int pid, FileDescriptor standard_output)
        : m_pid(pid)
        , m_stdout(std::move(standard_output))
    {
    }
    int m_pid { -1 };
    FileDescriptor m_stdout;
    bool m_reaped { false };
};

}
