/*
 * Unpacks an update archive with the system's tar into a temporary folder beside the install
 * folder, checks the main executable, and then lets the two folders trade places. The install
 * folder is not modified before that swap, so an earlier failure only has to delete the staging
 * folder. make_sibling_folder supplies the staging folder and, where an exchange is not supported,
 * the place to which the old version is moved.
 */
#include "framework/plugins/updater_package.h"

#include "framework/try.h"
#include "platform/child_process.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tovi::framework::updater {

namespace {

// Absolute paths keep PATH out of the choice. If neither candidate is executable a path is still
// returned, so the problem surfaces when the caller runs it.
std::filesystem::path tar_program()
{
    for (char const* candidate : { "/usr/bin/tar", "/bin/tar" }) {
        if (::access(candidate, X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/tar";
}

}

std::expected<std::filesystem::path, std::string> make_sibling_folder(std::filesystem::path const& install_dir,
                                                                      std::string_view purpose)
{
    // For /opt/app and "update" the pattern is /opt/.app.update-XXXXXX. mkdtemp overwrites the six
    // X in place, hence the writable, null-terminated buffer.
    auto parent = install_dir.parent_path();
    auto pattern = (parent / fmt::format(".{}.{}-XXXXXX", install_dir.filename().string(), purpose)).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!::mkdtemp(buffer.data()))
        return std::unexpected(fmt::format("cannot create a folder beside {}: {}", install_dir.string(), std::strerror(errno)));
    return std::filesystem::path(buffer.data());
}

std::expected<void, std::string> install_package(std::filesystem::path const& package,
                                                 std::filesystem::path const& install_dir,
                                                 std::string_view main_binary_name)
{
    std::error_code code;
    if (!std::filesystem::is_directory(install_dir, code))
        return std::unexpected(fmt::format("the install folder {} does not exist", install_dir.string()));
    auto staging = TRY(make_sibling_folder(install_dir, "update"));
    // Passing `code` keeps a failed cleanup from throwing and hiding the result being returned.
    auto discard_staging = [&] { std::filesystem::remove_all(staging, code); };

    // --no-same-owner gives the files to the user running tar, even for root.
    // --delay-directory-restore sets folder modes last, so a read-only folder in the archive can
    // still be filled.
    auto unpacked = platform::run_and_capture(
        tar_program(), { "-xzf", package.string(), "-C", staging.string(), "--no-same-owner", "--delay-directory-restore" });
    // Covers a tar that could not be run, one that ended without an exit code, and one that
    // reported an error.
    if (!unpacked || !unpacked->status.code || *unpacked->status.code != 0) {
        auto reason = unpacked ? unpacked->standard_error : unpacked.error();
        discard_staging();
        return std::unexpected(fmt::format("the update package could not be unpacked: {}", reason));
    }
    auto binary = staging / std::string(main_binary_name);
    struct stat info {};
    // lstat does not follow links, so a symbolic link under the binary's name is refused.
    if (::lstat(binary.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
        discard_staging();
        return std::unexpected(fmt::format("the update package holds no executable {}", main_binary_name));
    }
    // mkdtemp made the folder 0700; the installed folder keeps the permissions it had.
    struct stat old_info {};
    if (::stat(install_dir.c_str(), &old_info) == 0)
        ::chmod(staging.c_str(), old_info.st_mode & 07777);

    if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
        // Saved at once, because the calls made by discard_staging can overwrite errno.
        int const exchange_error = errno;
        // EINVAL and ENOSYS mean the exchange is not supported here; other errors, such as missing
        // permission, end the install.
        if (exchange_error != EINVAL && exchange_error != ENOSYS) {
            discard_staging();
            return std::unexpected(fmt::format("the update could not be installed: {}", std::strerror(exchange_error)));
        }
        // File systems without an atomic exchange: move the old folder aside, then the new in.
        auto aside = make_sibling_folder(install_dir, "previous");
        // rename can replace a folder only if it is empty, which the fresh `aside` is.
        if (!aside || ::rename(install_dir.c_str(), aside->c_str()) != 0) {
            discard_staging();
            return std::unexpected(std::string("the update could not be installed: the old version cannot be moved aside"));
        }
        // Between the two renames no install folder exists, so if this one fails the old folder is
        // moved back.
        if (::rename(staging.c_str(), install_dir.c_str()) != 0) {
            int const move_error = errno;
            ::rename(aside->c_str(), install_dir.c_str());
            discard_staging();
            return std::unexpected(fmt::format("the update could not be installed: {}", std::strerror(move_error)));
        }
        // The old version is deleted only now that the new one is in place.
        std::filesystem::remove_all(*aside, code);
        return {};
    }
    // The staging path now holds the previous version.
    discard_staging();
    return {};
}

}
