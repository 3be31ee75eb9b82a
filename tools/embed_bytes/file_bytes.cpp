/*
 * Moves whole files between disk and a string in binary mode, so no newline is translated, and
 * reports stream failures through the return value.
 */
#include "file_bytes.h"

#include <fstream>
#include <iterator>

namespace tovi::embed {

std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return bytes;
}

bool write_file(std::filesystem::path const& path, std::string const& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes what is still buffered, so a failed last write shows in the result below.
    file.close();
    return bool(file);
}

}
