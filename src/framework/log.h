#pragma once

#include <cstdint>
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
// never grows past LOG_MAX_FILE_SIZE unless a single line is longer than that.
class Log {
public:
    static Log& instance();

    // Opens (creating parents) the log file; a file already at the limit is begun anew.
    // Until this is called only standard output receives lines.
    bool open_file(std::filesystem::path const& file, std::string& error);
    void close_file();

    void write(std::string_view target, LogLevel level, std::string_view message);
    bool enabled(LogLevel level) const { return level <= LogLevel::Info; }

    void set_stdout_enabled(bool enabled);

private:
    // Stateless: what is open and where lives in the log's process-wide record.
    Log() = default;
};

template<typename... Args>
void log(LogLevel level, std::string_view target, fmt::format_string<Args...> format, Args&&... args)
{
    auto& log = Log::instance();
    if (!log.enabled(level))
        return;
    log.write(target, level, fmt::format(format, std::forward<Args>(args)...));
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
