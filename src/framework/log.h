#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <string>
#include <string_view>

namespace tovi::framework {

enum class LogLevel { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

std::string_view log_level_word(LogLevel level);

// "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message\n", always in UTC.
std::string format_log_line(std::int64_t unix_seconds, std::string_view target, LogLevel level,
                            std::string_view message);

inline constexpr std::uint64_t LOG_MAX_FILE_SIZE = 2'000'000;

// The process-wide log: standard output first, then the log file, keeping one file that
// never grows past LOG_MAX_FILE_SIZE unless a single line is longer than that. Until a file
// is opened only standard output receives lines.

// Opens (creating parents) the log file in place of any open one; a file already at the
// limit is begun anew. The error is the system's text.
std::expected<void, std::string> open_log_file(std::filesystem::path const& file);
void close_log_file();
bool log_file_is_open();

void set_log_stdout_enabled(bool enabled);

constexpr bool log_enabled(LogLevel level) { return level <= LogLevel::Info; }
void write_log(std::string_view target, LogLevel level, std::string_view message);

template<typename... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    if (!log_enabled(level))
        return;
    write_log(target, level, fmt::format(format, std::forward<Args>(args)...));
}

template<typename... Args>
void log_error(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(LogLevel::Error, target, format, std::forward<Args>(args)...);
}
template<typename... Args>
void log_warn(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(LogLevel::Warn, target, format, std::forward<Args>(args)...);
}
template<typename... Args>
void log_info(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(LogLevel::Info, target, format, std::forward<Args>(args)...);
}
template<typename... Args>
void log_debug(std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    log(LogLevel::Debug, target, format, std::forward<Args>(args)...);
}

// Rotation rule used by the file writer, exposed for tests: true when the file must be
// begun anew before a line of `line_size` bytes is written to a file of `current_size`.
constexpr bool log_rotation_needed(std::uint64_t current_size, std::uint64_t line_size)
{
    return current_size > 0 && current_size + line_size > LOG_MAX_FILE_SIZE;
}

}
