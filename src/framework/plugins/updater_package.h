#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// The Linux update package: a gzip-compressed tar of the install folder's contents (the
// main executable at its top, the resources beside it). Installing unpacks it into a
// sibling of the install folder and exchanges the two folders in one rename, so the
// program is either wholly the old or wholly the new version.
namespace tovi::framework::updater {

// Unpacks `package` and swaps it in for `install_dir`. The package must hold
// `main_binary_name` as an executable file at its top; otherwise nothing changes.
std::expected<void, std::string> install_package(std::filesystem::path const& package,
                                                 std::filesystem::path const& install_dir,
                                                 std::string_view main_binary_name);

// A fresh, empty folder beside `install_dir` (same file system, so renames are atomic).
std::expected<std::filesystem::path, std::string> make_sibling_folder(std::filesystem::path const& install_dir,
                                                                      std::string_view purpose);

}
