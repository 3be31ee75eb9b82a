#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The file-system services that go beyond std::filesystem: owned descriptors, reading a
// file whole without being stalled by a FIFO or a device, and the one atomic replace.
namespace tovi::platform {

// The system's text for an errno value ("Permission denied").
std::string system_error_text(int error_number);

// An open descriptor, closed when its owner lets go.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(FileDescriptor const&) = delete;
    FileDescriptor& operator=(FileDescriptor const&) = delete;
    ~FileDescriptor();

    bool is_open() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }

    // Closes now and reports what the system says: a failed close can be the first news of a
    // write that did not reach the disk.
    std::expected<void, std::string> close();

private:
    int m_descriptor { -1 };
};

// The whole content of a regular file of at most `size_limit` bytes. Nothing when the path
// has no information (most often: it is absent), and also when it is no regular file or is
// longer than the limit: a FIFO would block the reader for ever and a device could be
// endless, so such a path reads as absent. An error when the file cannot be opened or read,
// and "Is a directory" for a folder, as reading one would answer.
std::expected<std::optional<std::string>, std::string> read_regular_file(std::filesystem::path const& path,
                                                                        std::size_t size_limit);

// The file that a write through `path` replaces: `path` itself, or where its chain of
// symbolic links ends, so that a file kept in another folder through a link stays linked.
// Only a regular file, or a file that does not exist yet, is ever replaced: a FIFO, a
// device, a socket, a folder ("Is a directory") or a link of the process file system (such
// as /proc/self/fd/1) is refused and left as it is, and so is a file the user made
// read-only, as an in-place write would leave it.
std::expected<std::filesystem::path, std::string> write_target(std::filesystem::path const& path);

// Replaces the file whole. The new text goes to a temporary file in the same folder that is
// flushed to disk and renamed over the old one, so a crash leaves either file, never a
// half-written one. The file replaced is the `write_target` of `path`; a replaced file keeps
// its permissions.
std::expected<void, std::string> write_file_atomically(std::filesystem::path const& path, std::string_view text);

// Moves the file at `path` to a name beside it that says what it is, `path` followed by
// `suffix`, or by `suffix`, a point and a number from 2 on when that name is taken; never
// over another file. Returns the new name.
std::expected<std::filesystem::path, std::string> move_aside(std::filesystem::path const& path,
                                                             std::string_view suffix);

// The longest file name, in bytes, that the file system of `folder` takes; nothing when the
// system cannot say.
std::optional<std::size_t> longest_file_name(std::filesystem::path const& folder);

}
