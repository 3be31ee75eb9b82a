#include "framework/log.h"

#include "platform/global.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace tovi::framework {

std::string_view log_level_word(LogLevel level)
{
    switch (level) {
    case LogLevel::Error:
        return "ERROR";
    case LogLevel::Warn:
        return "WARN";
    case LogLevel::Info:
        return "INFO";
    case LogLevel::Debug:
        return "DEBUG";
    case LogLevel::Trace:
        return "TRACE";
    }
    // Reached only by a value outside the enum, such as one cast from 0.
    return "INFO";
}

std::string format_log_line(std::int64_t unix_seconds, std::string_view target, LogLevel level,
                            std::string_view message)
{
    std::time_t const time = static_cast<std::time_t>(unix_seconds);
    std::tm utc {};
    // Fills the caller's own struct, so threads formatting at once share no buffer.
    gmtime_r(&time, &utc);
    // tm_year counts from 1900 and tm_mon from 0, so second 0 prints as [1970-01-01][00:00:00].
    return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", utc.tm_year + 1900,
                       utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, target,
                       log_level_word(level), message);
}

namespace {

struct LogFile {
    std::filesystem::path path;
    std::FILE* file { nullptr };
    // Bytes in the file as counted here, which spares asking the file system before each line.
    std::uint64_t size { 0 };
    bool stdout_enabled { true };

    // The caller must hold the record's lock. When opening fails, `file` is left null, and write()
    // then skips the file until open_file() succeeds.
    bool reopen_empty()
    {
        if (file)
            std::fclose(file);
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        file = std::fopen(path.c_str(), "abe");
        size = 0;
        return file != nullptr;
    }
};

// Lines are still written while the process exits, so the file is never closed for it.
constinit platform::Global<LogFile> LOG_FILE;

}

std::expected<void, std::string> open_log_file(std::filesystem::path const& file)
{
    auto state = LOG_FILE.lock_ignoring_poison();
    std::error_code code;
    std::filesystem::create_directories(file.parent_path(), code);
    if (code)
        return std::unexpected(code.message());
    if (state->file)
        std::fclose(state->file);
    state->path = file;
    // Close-on-exec ("e"): neither the recognizers nor a restarted program inherit the log.
    state->file = std::fopen(file.c_str(), "abe");
    if (!state->file)
        return std::unexpected(std::error_code(errno, std::generic_category()).message());
    auto length = std::filesystem::file_size(file, code);
    state->size = code ? 0 : length;
    if (state->size >= LOG_MAX_FILE_SIZE && !state->reopen_empty())
        return std::unexpected(std::error_code(errno, std::generic_category()).message());
    return {};
}

void close_log_file()
{
    auto state = LOG_FILE.lock_ignoring_poison();
    if (state->file)
        std::fclose(state->file);
    state->file = nullptr;
    state->size = 0;
}

bool log_file_is_open() { return LOG_FILE.lock_ignoring_poison()->file != nullptr; }

void set_log_stdout_enabled(bool enabled) { LOG_FILE.lock_ignoring_poison()->stdout_enabled = enabled; }

void write_log(std::string_view target, LogLevel level, std::string_view message)
{
    if (!log_enabled(level))
        return;
    auto const now = std::chrono::system_clock::now();
    auto const seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    auto const line = format_log_line(seconds, target, level, message);

    auto state = LOG_FILE.lock_ignoring_poison();
    if (state->stdout_enabled) {
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    }
    if (!state->file)
        return;
    if (log_rotation_needed(state->size, line.size()) && !state->reopen_empty())
        return;
    std::fwrite(line.data(), 1, line.size(), state->file);
    std::fflush(state->file);
    state->size += line.size();
}

}
