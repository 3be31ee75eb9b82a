#include "framework/plugins/updater_package.h"

#include "platform/child_process.h"

#include <cerrno>
#include <charconv>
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

bool parse_number(std::string_view text, std::uint64_t& value)
{
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

std::vector<std::string_view> split(std::string_view text, char separator)
{
    std::vector<std::string_view> parts;
    while (true) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        text.remove_prefix(at + 1);
    }
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Pre-release precedence: identifiers compared one by one, numeric ones as numbers and
// below alphanumeric ones; a longer list wins when all shared identifiers are equal.
std::strong_ordering compare_pre_release(std::string_view left, std::string_view right)
{
    if (left.empty() || right.empty()) {
        if (left.empty() && right.empty())
            return std::strong_ordering::equal;
        return left.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    auto left_parts = split(left, '.');
    auto right_parts = split(right, '.');
    for (std::size_t index = 0; index < left_parts.size() && index < right_parts.size(); ++index) {
        auto a = left_parts[index];
        auto b = right_parts[index];
        bool const a_numeric = all_digits(a);
        bool const b_numeric = all_digits(b);
        if (a_numeric && b_numeric) {
            if (a.size() != b.size())
                return a.size() <=> b.size();
            if (auto order = a.compare(b); order != 0)
                return order <=> 0;
        } else if (a_numeric != b_numeric) {
            return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto order = a.compare(b); order != 0) {
            return order <=> 0;
        }
    }
    return left_parts.size() <=> right_parts.size();
}

std::filesystem::path tar_program()
{
    for (char const* candidate : { "/usr/bin/tar", "/bin/tar" }) {
        if (::access(candidate, X_OK) == 0)
            return candidate;
    }
    return "/usr/bin/tar";
}

}

std::strong_ordering Version::operator<=>(Version const& other) const
{
    if (auto order = major <=> other.major; order != 0)
        return order;
    if (auto order = minor <=> other.minor; order != 0)
        return order;
    if (auto order = patch <=> other.patch; order != 0)
        return order;
    return compare_pre_release(pre_release, other.pre_release);
}

std::optional<Version> parse_version(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    text = text.substr(0, text.find('+'));
    Version version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = text.substr(dash + 1);
        text = text.substr(0, dash);
        if (version.pre_release.empty())
            return std::nullopt;
    }
    auto parts = split(text, '.');
    if (parts.size() != 3 || !parse_number(parts[0], version.major) || !parse_number(parts[1], version.minor)
        || !parse_number(parts[2], version.patch))
        return std::nullopt;
    return version;
}

std::expected<std::filesystem::path, std::string> make_sibling_folder(std::filesystem::path const& install_dir,
                                                                      std::string_view purpose)
{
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
    auto staging = make_sibling_folder(install_dir, "update");
    if (!staging)
        return std::unexpected(staging.error());
    auto discard_staging = [&] { std::filesystem::remove_all(*staging, code); };

    auto unpacked = platform::run_and_capture(
        tar_program(), { "-xzf", package.string(), "-C", staging->string(), "--no-same-owner", "--delay-directory-restore" });
    if (!unpacked || !unpacked->status.code || *unpacked->status.code != 0) {
        auto reason = unpacked ? unpacked->standard_error : unpacked.error();
        discard_staging();
        return std::unexpected(fmt::format("the update package could not be unpacked: {}", reason));
    }
    auto binary = *staging / std::string(main_binary_name);
    struct stat info {};
    if (::lstat(binary.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & S_IXUSR) == 0) {
        discard_staging();
        return std::unexpected(fmt::format("the update package holds no executable {}", main_binary_name));
    }
    // mkdtemp made the folder 0700; the installed folder keeps the permissions it had.
    struct stat old_info {};
    if (::stat(install_dir.c_str(), &old_info) == 0)
        ::chmod(staging->c_str(), old_info.st_mode & 07777);

    if (::renameat2(AT_FDCWD, staging->c_str(), AT_FDCWD, install_dir.c_str(), RENAME_EXCHANGE) != 0) {
        int const exchange_error = errno;
        if (exchange_error != EINVAL && exchange_error != ENOSYS) {
            discard_staging();
            return std::unexpected(fmt::format("the update could not be installed: {}", std::strerror(exchange_error)));
        }
        // File systems without an atomic exchange: move the old folder aside, then the new in.
        auto aside = make_sibling_folder(install_dir, "previous");
        if (!aside || ::rename(install_dir.c_str(), aside->c_str()) != 0) {
            discard_staging();
            return std::unexpected(std::string("the update could not be installed: the old version cannot be moved aside"));
        }
        if (::rename(staging->c_str(), install_dir.c_str()) != 0) {
            int const move_error = errno;
            ::rename(aside->c_str(), install_dir.c_str());
            discard_staging();
            return std::unexpected(fmt::format("the update could not be installed: {}", std::strerror(move_error)));
        }
        std::filesystem::remove_all(*aside, code);
        return {};
    }
    // The staging path now holds the previous version.
    discard_staging();
    return {};
}

}
