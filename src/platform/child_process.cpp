#include "platform/child_process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace tovi::platform {

namespace {

std::string system_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// An exit with code 3 sets the code to 3; a death by SIGKILL sets the signal to 9. Whichever does
// not apply keeps its initial value.
ExitStatus decode_status(int status)
{
    ExitStatus result;
    if (WIFEXITED(status))
        result.code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.signal = WTERMSIG(status);
    return result;
}

// The returned pointers refer to program_text and to the argument strings, so both must stay alive
// and unchanged until the spawn has been made. The list ends with the null that exec requires.
std::vector<char*> make_argv(std::filesystem::path const& program, std::vector<std::string> const& arguments,
                             std::string& program_text)
{
    program_text = program.string();
    std::vector<char*> argv;
    argv.push_back(program_text.data());
    for (auto const& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Spawns with stdin from /dev/null, stdout to `out_fd`, stderr to `err_fd` (-1: /dev/null).
std::expected<pid_t, std::string> spawn_child(std::filesystem::path const& program,
                                              std::vector<std::string> const& arguments, int out_fd, int err_fd,
                                              std::vector<int> const& close_in_child)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Actions run in the child in the order they are added, so the pipe ends are duplicated before
    // the closing steps below. The duplicates do not inherit close-on-exec and therefore survive
    // the start of the program.
    posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    if (err_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (int fd : close_in_child)
        posix_spawn_file_actions_addclose(&actions, fd);
    // The child gets the three standard streams and nothing else of this process, whatever
    // a library (or a thread opening a file at this moment) left without close-on-exec: a
    // live recognizer may outlive the program and would keep its log file open for writing.
    if (int const error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1); error != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return std::unexpected(system_text(error));
    }

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t default_signals;
    sigemptyset(&default_signals);
    // An ignored signal stays ignored across exec. Resetting SIGPIPE lets a child that writes to a
    // closed pipe end in the usual way.
    sigaddset(&default_signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &default_signals);
    sigset_t no_mask;
    // The signal mask is inherited too; an empty one keeps signals blocked in the calling thread
    // from staying blocked in the child.
    sigemptyset(&no_mask);
    posix_spawnattr_setsigmask(&attributes, &no_mask);
    // Without these flags the two signal sets above would have no effect.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::string program_text;
    auto argv = make_argv(program, arguments, program_text);
    pid_t pid = -1;
    // The error is the return value, not errno. The path is used as given, with no search through
    // PATH.
    int const error = posix_spawn(&pid, program_text.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (error != 0)
        return std::unexpected(system_text(error));
    return pid;
}

}

// A program that ran and failed is still a successful result here; the caller must look at the
// status.
std::expected<CapturedOutput, std::string> run_and_capture(std::filesystem::path const& program,
                                                           std::vector<std::string> const& arguments)
{
    int out_pipe[2];
    int err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return std::unexpected(system_text(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        int const error = errno;
        close(out_pipe[0]);
        close(out_pipe[1]);
        return std::unexpected(system_text(error));
    }
    auto pid = spawn_child(program, arguments, out_pipe[1], err_pipe[1], {});
    // The parent's write ends must be closed, or the reads below would never see the end of the
    // output.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (!pid) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        return std::unexpected(pid.error());
    }

    CapturedOutput output;
    // Both pipes are watched together. Reading one to its end first could block forever once the
    // child fills the other.
    std::array<pollfd, 2> fds { pollfd { out_pipe[0], POLLIN, 0 }, pollfd { err_pipe[0], POLLIN, 0 } };
    std::string* sinks[2] = { &output.standard_output, &output.standard_error };
    int open_count = 2;
    int poll_error = 0;
    char buffer[16384];
    while (open_count > 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            poll_error = errno;
            break;
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // A hang-up is also answered with a read, since data may still be waiting; the end is
            // taken from a read of zero bytes.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t const count = read(fds[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll() skips negative descriptors, so a finished pipe is no longer watched.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& fd : fds)
        if (fd.fd >= 0)
            close(fd.fd);

    // A capture cut short is no run's whole output: the child is ended and the failure named.
    if (poll_error != 0) {
        ::kill(*pid, SIGKILL);
        while (waitpid(*pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        return std::unexpected(system_text(poll_error));
    }
    // A failed wait leaves no status to read; taking it as exit code 0 would report success.
    int status = 0;
    while (waitpid(*pid, &status, 0) < 0) {
        if (errno != EINTR)
            return std::unexpected(system_text(errno));
    }
    output.status = decode_status(status);
    return output;
}

std::expected<StreamingChild, std::string> StreamingChild::spawn(std::filesystem::path const& program,
                                                                 std::vector<std::string> const& arguments)
{
    int out_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return std::unexpected(system_text(errno));
    auto pid = spawn_child(program, arguments, out_pipe[1], -1, {});
    close(out_pipe[1]);
    if (!pid) {
        close(out_pipe[0]);
        return std::unexpected(pid.error());
    }
    return StreamingChild(*pid, FileDescriptor(out_pipe[0]));
}

// The source loses its process id, so its destructor does not kill the child that has moved here.
StreamingChild::StreamingChild(StreamingChild&& other) noexcept
    : m_pid(std::exchange(other.m_pid, -1))
    , m_stdout(std::move(other.m_stdout))
    , m_reaped(other.m_reaped)
{
}

StreamingChild& StreamingChild::operator=(StreamingChild&& other) noexcept
{
    if (this != &other) {
        // Ends the child held so far, if it has not been reaped, before the new one is taken over.
        this->~StreamingChild();
        new (this) StreamingChild(std::move(other));
    }
    return *this;
}

StreamingChild::~StreamingChild()
{
    if (m_pid > 0 && !m_reaped)
        kill_and_wait();
}

void StreamingChild::kill_and_wait()
{
    // Once reaped, the id may be given to another process, so it must not be signalled again. The
    // wait after the kill keeps the child from remaining as a zombie.
    if (m_pid <= 0 || m_reaped)
        return;
    ::kill(m_pid, SIGKILL);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
}

// Passes the pipe on to the caller, while this object goes on owning the process.
FileDescriptor StreamingChild::release_stdout() { return std::move(m_stdout); }

}
