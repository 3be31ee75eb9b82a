/*
 * Wraps SQLite's prepared statements and reads typed values out of their rows. The order of calls
 * is prepare, bind_all if there are parameters, then step until it returns false; the column
 * readers apply only while step has returned true. A Statement owns its handle and finalises it on
 * destruction, so an early return on error releases it too. The readers check the stored type
 * first, so SQLite's silent conversions do not hide a mismatch.
 */
#include "database/statement.h"

#include "framework/text.h"
#include "framework/try.h"

#include <fmt/format.h>
#include <limits>
#include <sqlite3.h>

namespace tovi {

// The length is passed explicitly, so the view need not end in a null character. With no tail
// pointer requested, only the first statement in the text is compiled.
std::expected<Statement, std::string> Statement::prepare(sqlite3* db, std::string_view sql)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
        // Finalising a null handle does nothing, so no check is needed on this path.
        sqlite3_finalize(statement);
        return std::unexpected(std::string(sqlite3_errmsg(db)));
    }
    return Statement(db, statement);
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db)
    , m_statement(other.m_statement)
{
    // Ownership moves with the handle. Without this line both destructors would finalise the same
    // statement.
    other.m_statement = nullptr;
}

Statement::~Statement()
{
    if (m_statement)
        sqlite3_finalize(m_statement);
}

// Binds values[0] to position 1 and so on. Call it before the first step(): SQLite refuses to bind
// to a statement that is under way, and this class offers no reset.
std::expected<void, std::string> Statement::bind_all(std::vector<BindValue> const& values)
{
    int const expected = sqlite3_bind_parameter_count(m_statement);
    // Checked up front because SQLite treats an unbound parameter as NULL, so a value too few
    // would otherwise run without an error.
    if (expected != static_cast<int>(values.size()))
        return std::unexpected(
            fmt::format("Wrong number of parameters passed to query. Got {}, needed {}", values.size(), expected));
    for (int index = 0; index < expected; ++index) {
        int const position = index + 1;
        int const result = std::visit(
            [&](auto const& value) -> int {
                using T = std::decay_t<decltype(value)>;
                // Each alternative is compiled with only its own branch, since value has a
                // different type in each. An empty variant becomes SQL NULL.
                if constexpr (std::is_same_v<T, std::monostate>)
                    return sqlite3_bind_null(m_statement, position);
                else if constexpr (std::is_same_v<T, std::int64_t>)
                    return sqlite3_bind_int64(m_statement, position, value);
                else if constexpr (std::is_same_v<T, double>)
                    return sqlite3_bind_double(m_statement, position, value);
                else
                    return sqlite3_bind_text64(m_statement, position, value.data(), value.size(), SQLITE_TRANSIENT,
                                               SQLITE_UTF8);
            },
            values[static_cast<std::size_t>(index)]);
        if (result != SQLITE_OK)
            return std::unexpected(std::string(sqlite3_errmsg(m_db)));
    }
    return {};
}

std::expected<bool, std::string> Statement::step()
{
    int const result = sqlite3_step(m_statement);
    if (result == SQLITE_ROW)
        return true;
    if (result == SQLITE_DONE)
        return false;
    // Any other result code lands here, including a busy or locked database; there is no retry.
    return std::unexpected(std::string(sqlite3_errmsg(m_db)));
}

std::expected<void, std::string> execute_once(sqlite3* db, std::string_view sql)
{
    auto statement = TRY(Statement::prepare(db, sql));
    while (true) {
        auto row = TRY(statement.step());
        if (!row)
            return {};
    }
}

namespace {

std::string_view storage_class_name(int type)
{
    switch (type) {
    case SQLITE_INTEGER:
        return "Integer";
    case SQLITE_FLOAT:
        return "Real";
    case SQLITE_TEXT:
        return "Text";
    case SQLITE_BLOB:
        return "Blob";
    default:
        return "Null";
    }
}

// SQLite may return null for the name if memory runs out, and a std::string cannot be built from
// null.
std::string column_name(sqlite3_stmt* row, int index)
{
    char const* name = sqlite3_column_name(row, index);
    return name ? name : "";
}

std::string invalid_column_type(sqlite3_stmt* row, int index)
{
    return fmt::format("Invalid column type {} at index: {}, name: {}", storage_class_name(sqlite3_column_type(row, index)),
                       index, column_name(row, index));
}


}

std::expected<std::string, std::string> column_text(sqlite3_stmt* row, int index)
{
    // Must precede sqlite3_column_text, which would turn a number into text and so hide the wrong
    // type.
    if (sqlite3_column_type(row, index) != SQLITE_TEXT)
        return std::unexpected(invalid_column_type(row, index));
    auto const* text = sqlite3_column_text(row, index);
    // Asked for after the text, so the byte count belongs to the UTF-8 form. Using it rather than
    // searching for a terminator keeps embedded null characters.
    int const size = sqlite3_column_bytes(row, index);
    if (!framework::text::is_valid_utf8(std::string_view(reinterpret_cast<char const*>(text), static_cast<std::size_t>(size))))
        return std::unexpected(fmt::format("Conversion error from type Text at index: {}, invalid utf-8 sequence", index));
    // A copy is needed because SQLite's pointer is valid only until the next step, conversion or
    // finalise.
    return std::string(reinterpret_cast<char const*>(text), static_cast<std::size_t>(size));
}

// NULL gives an empty optional and counts as success; other values get the same checks as in
// column_text. The other optional readers follow this pattern.
std::expected<std::optional<std::string>, std::string> column_optional_text(sqlite3_stmt* row, int index)
{
    if (sqlite3_column_type(row, index) == SQLITE_NULL)
        return std::optional<std::string> {};
    auto text = TRY(column_text(row, index));
    return std::optional<std::string>(std::move(text));
}

std::expected<std::int64_t, std::string> column_i64(sqlite3_stmt* row, int index)
{
    if (sqlite3_column_type(row, index) != SQLITE_INTEGER)
        return std::unexpected(invalid_column_type(row, index));
    return static_cast<std::int64_t>(sqlite3_column_int64(row, index));
}

std::expected<std::optional<std::int64_t>, std::string> column_optional_i64(sqlite3_stmt* row, int index)
{
    if (sqlite3_column_type(row, index) == SQLITE_NULL)
        return std::optional<std::int64_t> {};
    auto value = TRY(column_i64(row, index));
    return std::optional<std::int64_t>(value);
}

// Reads 64 bits first so an oversized value is an error rather than a silent cut: 2147483647
// passes and 2147483648 is refused.
std::expected<std::int32_t, std::string> column_i32(sqlite3_stmt* row, int index)
{
    auto value = TRY(column_i64(row, index));
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(fmt::format("Integer {} out of range at index {}, name: {}", value, index, column_name(row, index)));
    return static_cast<std::int32_t>(value);
}

std::expected<std::optional<std::int32_t>, std::string> column_optional_i32(sqlite3_stmt* row, int index)
{
    if (sqlite3_column_type(row, index) == SQLITE_NULL)
        return std::optional<std::int32_t> {};
    auto value = TRY(column_i32(row, index));
    return std::optional<std::int32_t>(value);
}

// Integers are accepted as well, because a numeric expression may yield one: SUM_AUDIO_DURATION
// gives the integer 0 for an empty table, read here as 0.0. Text, blobs and NULL are refused.
std::expected<double, std::string> column_f64(sqlite3_stmt* row, int index)
{
    int const type = sqlite3_column_type(row, index);
    if (type == SQLITE_FLOAT)
        return sqlite3_column_double(row, index);
    if (type == SQLITE_INTEGER)
        return static_cast<double>(sqlite3_column_int64(row, index));
    return std::unexpected(invalid_column_type(row, index));
}

std::expected<std::optional<double>, std::string> column_optional_f64(sqlite3_stmt* row, int index)
{
    if (sqlite3_column_type(row, index) == SQLITE_NULL)
        return std::optional<double> {};
    auto value = TRY(column_f64(row, index));
    return std::optional<double>(value);
}

}
