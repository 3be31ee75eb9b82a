#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The Linux update package: a gzip-compressed tar of the install folder's contents (the
// main executable at its top, the resources beside it). Installing unpacks it into a
// sibling of the install folder and exchanges the two folders in one rename, so the
// program is either wholly the old or wholly the new version.
namespace tovi::framework::updater {

struct Version {
    std::uint64_t major { 0 };
    std::uint64_t minor { 0 };
    std::uint64_t patch { 0 };
    std::string pre_release; // empty for a release; a release is newer than its pre-releases

    std::strong_ordering operator<=>(Version const& other) const;
    bool operator==(Version const& other) const = default;
};

// "1.2.3", "v1.2.3", "1.2.3-beta.1", "1.2.3+build" (build metadata is ignored).
std::optional<Version> parse_version(std::string_view text);

// Unpacks `package` and swaps it in for `install_dir`. The package must hold
// `main_binary_name` as an executable file at its top; otherwise nothing changes.
std::expected<void, std::string> install_package(std::filesystem::path const& package,
                                                 std::filesystem::path const& install_dir,
                                                 std::string_view main_binary_name);

// A fresh, empty folder beside `install_dir` (same file system, so renames are atomic).
std::expected<std::filesystem::path, std::string> make_sibling_folder(std::filesystem::path const& install_dir,
                                                                      std::string_view purpose);

}
