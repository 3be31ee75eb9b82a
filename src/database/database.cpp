#include "database/database.h"

#include "database/statement.h"
#include "framework/text.h"
#include "framework/try.h"
#include "platform/global.h"

#include <filesystem>
#include <sqlite3.h>
#include <system_error>

namespace tovi {

// The v2 close tolerates statements that are still open and frees the connection after the last is
// finalized.
Connection::~Connection()
{
    if (m_handle)
        sqlite3_close_v2(m_handle);
}

namespace {

constinit platform::Global<std::unique_ptr<Connection>> DB_CONNECTION;

}

std::expected<ConnectionSlot, std::string> lock_connection_slot()
{
    auto slot = DB_CONNECTION.lock();
    if (!slot)
        return std::unexpected(fmt::format("Database lock poisoned: {}", slot.error()));
    return std::move(*slot);
}

void close_database_for_testing() { *DB_CONNECTION.lock_ignoring_poison() = nullptr; }

framework::VoidResult init_database_at(std::filesystem::path const& file)
{
    auto const& native = file.native();
    if (native.find('\0') != std::string::npos || !framework::text::is_valid_utf8(native))
        return std::unexpected(fmt::format("Invalid path: {}", native));

    sqlite3* raw = nullptr;
    int const opened = sqlite3_open_v2(native.c_str(), &raw, DATABASE_OPEN_FLAGS, nullptr);
    auto connection = std::make_unique<Connection>(raw);
    if (opened != SQLITE_OK)
        return std::unexpected(std::string(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)));
    if (sqlite3_busy_timeout(raw, DATABASE_BUSY_TIMEOUT_MS) != SQLITE_OK)
        return std::unexpected(std::string(sqlite3_errmsg(raw)));

    if (auto created = execute_once(raw, CREATE_TRANSCRIPTIONS_TABLE); !created)
        return created;
    // Fails on every start after the first, once the column exists.
    (void)execute_once(raw, ADD_TRANSCRIPTION_DURATION_COLUMN);
    for (auto statement : { CLEAR_AUDIO_PATHS, CREATE_CREATED_AT_INDEX, CREATE_FAVORITE_INDEX }) {
        if (auto done = execute_once(raw, statement); !done)
            return done;
    }

    auto slot = TRY(lock_connection_slot());
    *slot = std::move(connection);
    return {};
}

framework::VoidResult init_database(framework::AppHandle& app)
{
    auto file = TRY(app.paths().app_data_file(DATABASE_FILE_NAME));
    return init_database_at(file);
}

}
