#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tovi::embed {

// A whole file's bytes, or nothing when it cannot be read.
std::optional<std::string> read_file(std::filesystem::path const& path);

// Replaces a file with `bytes`; false when it cannot be written.
bool write_file(std::filesystem::path const& path, std::string const& bytes);

}
