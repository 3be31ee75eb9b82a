#pragma once

#include "framework/app.h"
#include "platform/poison_mutex.h"

#include <expected>
#include <fmt/format.h>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace tovi {

inline constexpr std::string_view DATABASE_FILE_NAME = "tovi.db";
inline constexpr int DATABASE_OPEN_FLAGS = 0x8046; // read-write, create, URI, no mutex
inline constexpr int DATABASE_BUSY_TIMEOUT_MS = 5000;

// This text is stored in the schema of every history file, so it must never change.
inline constexpr std::string_view CREATE_TRANSCRIPTIONS_TABLE = "CREATE TABLE IF NOT EXISTS transcriptions (\n"
                                                                "            id TEXT PRIMARY KEY,\n"
                                                                "            text TEXT NOT NULL,\n"
                                                                "            created_at INTEGER NOT NULL,\n"
                                                                "            audio_file_path TEXT,\n"
                                                                "            audio_duration REAL,\n"
                                                                "            audio_file_size INTEGER,\n"
                                                                "            audio_sample_rate INTEGER,\n"
                                                                "            audio_channels INTEGER,\n"
                                                                "            model TEXT,\n"
                                                                "            source TEXT,\n"
                                                                "            language TEXT,\n"
                                                                "            confidence REAL,\n"
                                                                "            tags TEXT,\n"
                                                                "            is_favorite INTEGER DEFAULT 0\n"
                                                                "        )";

inline constexpr std::string_view ADD_TRANSCRIPTION_DURATION_COLUMN
    = "ALTER TABLE transcriptions ADD COLUMN transcription_duration REAL";
inline constexpr std::string_view CLEAR_AUDIO_PATHS
    = "UPDATE transcriptions SET audio_file_path = NULL WHERE audio_file_path IS NOT NULL";
inline constexpr std::string_view CREATE_CREATED_AT_INDEX
    = "CREATE INDEX IF NOT EXISTS idx_transcriptions_created_at ON transcriptions(created_at)";
inline constexpr std::string_view CREATE_FAVORITE_INDEX
    = "CREATE INDEX IF NOT EXISTS idx_transcriptions_favorite ON transcriptions(is_favorite)";

// An open SQLite connection, closed when the last owner lets go.
class Connection {
public:
    explicit Connection(sqlite3* handle)
        : m_handle(handle)
    {
    }
    ~Connection();
    Connection(Connection const&) = delete;
    Connection& operator=(Connection const&) = delete;
    sqlite3* handle() const { return m_handle; }

private:
    sqlite3* m_handle;
};

// The process-wide connection slot, locked: empty until init_database installs a connection.
using ConnectionSlot = platform::PoisonMutex<std::unique_ptr<Connection>>::Guard;
// "Database lock poisoned: {}" once an earlier holder failed inside.
std::expected<ConnectionSlot, std::string> lock_connection_slot();

// Opens "tovi.db" in the application data directory, creates or migrates the schema and
// installs the connection. Called once by the start-up hook.
framework::VoidResult init_database(framework::AppHandle& app);
// The same on a given file (tests and tools).
framework::VoidResult init_database_at(std::filesystem::path const& file);

// Runs `operation` on the connection while holding the lock, after the lock's checks.
template<typename F>
auto with_connection(F operation) -> decltype(operation(std::declval<sqlite3*>()))
{
    auto slot = lock_connection_slot();
    if (!slot)
        return std::unexpected(std::move(slot).error());
    auto const& connection = **slot;
    if (!connection)
        return std::unexpected(std::string("Database not initialized"));
    return operation(connection->handle());
}

// For tests: empties the slot, as before the first start.
void close_database_for_testing();

}
