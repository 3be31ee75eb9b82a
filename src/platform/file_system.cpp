#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/magic.h>
#include <string>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace tovi::platform {

std::string system_error_text(int error_number) { return std::error_code(error_number, std::generic_category()).message(); }

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_descriptor(std::exchange(other.m_descriptor, -1))
{
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        (void)close();
        m_descriptor = std::exchange(other.m_descriptor, -1);
    }
    return *this;
}

FileDescriptor::~FileDescriptor() { (void)close(); }

std::expected<void, std::string> FileDescriptor::close()
{
    if (m_descriptor < 0)
        return {};
    if (::close(std::exchange(m_descriptor, -1)) != 0)
        return std::unexpected(system_error_text(errno));
    return {};
}

std::expected<std::optional<std::string>, std::string> read_regular_file(std::filesystem::path const& path,
                                                                        std::size_t size_limit)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::optional<std::string> {};
    if (S_ISDIR(info.st_mode))
        return std::unexpected(system_error_text(EISDIR));
    if (!S_ISREG(info.st_mode) || static_cast<std::uintmax_t>(info.st_size) > size_limit)
        return std::optional<std::string> {};
    // Not blocking on the open, in case a FIFO has taken the file's place since the check.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!file.is_open())
        return std::unexpected(system_error_text(errno));
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::optional<std::string> {};
    std::string text;
    char buffer[16384];
    while (true) {
        ssize_t const count = ::read(file.get(), buffer, sizeof buffer);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error_text(errno));
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(count));
        if (text.size() > size_limit)
            return std::optional<std::string> {};
    }
    return std::optional<std::string>(std::move(text));
}

std::expected<FileDescriptor, std::string> create_file(std::filesystem::path const& path)
{
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!file.is_open())
        return std::unexpected(system_error_text(errno));
    return file;
}

std::expected<void, std::string> write_all(FileDescriptor const& file, std::string_view bytes)
{
    std::size_t written = 0;
    while (written < bytes.size()) {
        ssize_t const count = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return std::unexpected(system_error_text(errno));
        }
        written += static_cast<std::size_t>(count);
    }
    return {};
}

std::expected<void, std::string> write_file(std::filesystem::path const& path, std::string_view bytes)
{
    auto file = create_file(path);
    if (!file)
        return std::unexpected(file.error());
    if (auto written = write_all(*file, bytes); !written)
        return written;
    return file->close();
}

std::expected<void, std::string> write_file(std::filesystem::path const& path, std::span<std::uint8_t const> bytes)
{
    return write_file(path, std::string_view(reinterpret_cast<char const*>(bytes.data()), bytes.size()));
}

namespace {

// Temporary files made by this process so far: two writers at once never pick one name.
constinit std::atomic<unsigned> TEMPORARY_FILES { 0 };

// Removes the temporary files that writers killed before their rename left beside `path`
// ("NAME.PID.N.tmp" of a process that no longer runs).
void remove_abandoned_temporaries(std::filesystem::path const& path)
{
    auto const prefix = path.filename().string() + ".";
    std::error_code error;
    for (auto const& entry : std::filesystem::directory_iterator(path.parent_path(), error)) {
        auto const name = entry.path().filename().string();
        if (!name.starts_with(prefix) || !name.ends_with(".tmp"))
            continue;
        long const pid = std::strtol(name.c_str() + prefix.size(), nullptr, 10);
        if (pid <= 0 || pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::filesystem::remove(entry.path(), error);
    }
}

// The links of /proc (/proc/self/fd/1, /proc/PID/cwd) name what a process has open, not a
// path: their text may be "pipe:[4711]" or a file that has since been renamed.
bool is_in_process_file_system(std::filesystem::path const& link)
{
    auto folder = link.parent_path();
    struct statfs info {};
    return ::statfs(folder.empty() ? "." : folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

std::string kind_of(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

std::string refusal(std::filesystem::path const& path, std::filesystem::path const& target, std::string_view what)
{
    if (target == path)
        return "Not writing " + path.string() + ": it is " + std::string(what);
    return "Not writing " + path.string() + ": it leads to " + target.string() + ", " + std::string(what);
}

}

std::expected<std::filesystem::path, std::string> write_target(std::filesystem::path const& path)
{
    // As many links as the system itself follows before it gives up with ELOOP.
    constexpr int MAX_LINKS = 40;
    auto current = path;
    for (int followed = 0; followed <= MAX_LINKS; ++followed) {
        struct stat info {};
        // Not there yet, or not to be seen: creating the temporary file beside it says why.
        if (::lstat(current.c_str(), &info) != 0)
            return current;
        if (S_ISREG(info.st_mode)) {
            if (::access(current.c_str(), W_OK) != 0)
                return std::unexpected(system_error_text(errno));
            return current;
        }
        if (S_ISDIR(info.st_mode))
            return std::unexpected(system_error_text(EISDIR));
        if (!S_ISLNK(info.st_mode))
            return std::unexpected(refusal(path, current, kind_of(info.st_mode) + ", not a regular file"));
        if (is_in_process_file_system(current))
            return std::unexpected(refusal(path, current, "a link of the process file system, not a file"));
        std::error_code error;
        auto target = std::filesystem::read_symlink(current, error);
        if (error)
            return std::unexpected(error.message());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return std::unexpected(system_error_text(ELOOP));
}

std::expected<void, std::string> write_file_atomically(std::filesystem::path const& link, std::string_view text)
{
    auto resolved = write_target(link);
    if (!resolved)
        return std::unexpected(resolved.error());
    auto const& path = *resolved;

    struct stat existing {};
    bool const exists = ::lstat(path.c_str(), &existing) == 0;

    unsigned const number = TEMPORARY_FILES.fetch_add(1, std::memory_order_relaxed);
    auto temporary = path;
    temporary += "." + std::to_string(::getpid()) + "." + std::to_string(number) + ".tmp";
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!file.is_open())
        return std::unexpected(system_error_text(errno));
    auto fail = [&](std::string error) -> std::expected<void, std::string> {
        (void)file.close();
        ::unlink(temporary.c_str());
        return std::unexpected(std::move(error));
    };
    if (exists && ::fchmod(file.get(), existing.st_mode & 07777) != 0)
        return fail(system_error_text(errno));
    if (auto written = write_all(file, text); !written)
        return fail(written.error());
    if (::fsync(file.get()) != 0)
        return fail(system_error_text(errno));
    if (auto closed = file.close(); !closed)
        return fail(closed.error());
    // What took the file's place while the text reached the disk is refused all the same.
    if (auto again = write_target(path); !again)
        return fail(again.error());
    if (::rename(temporary.c_str(), path.c_str()) != 0)
        return fail(system_error_text(errno));
    // The rename itself reaches the disk only with the folder's entry.
    if (FileDescriptor folder(::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)); folder.is_open())
        ::fsync(folder.get());
    remove_abandoned_temporaries(path);
    return {};
}

std::expected<std::filesystem::path, std::string> move_aside(std::filesystem::path const& path,
                                                             std::string_view suffix)
{
    constexpr int MAX_NUMBER = 1000;
    for (int number = 1; number <= MAX_NUMBER; ++number) {
        auto name = path;
        name += std::string(suffix) + (number > 1 ? "." + std::to_string(number) : "");
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return name;
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL)
            return std::unexpected(system_error_text(errno));
        // A file system whose rename cannot refuse to replace: a second name that cannot be
        // taken twice, then the first one goes.
        if (::link(path.c_str(), name.c_str()) != 0) {
            if (errno == EEXIST)
                continue;
            return std::unexpected(system_error_text(errno));
        }
        ::unlink(path.c_str());
        return name;
    }
    return std::unexpected(system_error_text(EEXIST));
}

std::optional<std::size_t> longest_file_name(std::filesystem::path const& folder)
{
    long const limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0)
        return std::nullopt;
    return static_cast<std::size_t>(limit);
}

}
