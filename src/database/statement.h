#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tovi {

// A value bound to a positional parameter.
using BindValue = std::variant<std::monostate, std::int64_t, double, std::string>;

inline BindValue bind_optional(std::optional<std::string> const& value)
{
    return value ? BindValue(*value) : BindValue();
}
inline BindValue bind_optional(std::optional<double> const& value)
{
    return value ? BindValue(*value) : BindValue();
}
template<typename Int>
BindValue bind_optional_integer(std::optional<Int> const& value)
{
    return value ? BindValue(static_cast<std::int64_t>(*value)) : BindValue();
}

// A prepared statement, finalised when it goes out of scope.
class Statement {
public:
    static std::expected<Statement, std::string> prepare(sqlite3* db, std::string_view sql);
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    ~Statement();

    std::expected<void, std::string> bind_all(std::vector<BindValue> const& values);
    // True while a row is available; an error text when the step failed.
    std::expected<bool, std::string> step();
    sqlite3_stmt* handle() const { return m_statement; }

private:
    Statement(sqlite3* db, sqlite3_stmt* statement)
        : m_db(db)
        , m_statement(statement)
    {
    }
    sqlite3* m_db;
    sqlite3_stmt* m_statement;
};

// Prepares, steps to completion and finalises a statement without parameters.
std::expected<void, std::string> execute_once(sqlite3* db, std::string_view sql);

// Column readers that name the column on a mismatch.
std::expected<std::string, std::string> column_text(sqlite3_stmt* row, int index);
std::expected<std::optional<std::string>, std::string> column_optional_text(sqlite3_stmt* row, int index);
std::expected<std::int64_t, std::string> column_i64(sqlite3_stmt* row, int index);
std::expected<std::optional<std::int64_t>, std::string> column_optional_i64(sqlite3_stmt* row, int index);
std::expected<std::int32_t, std::string> column_i32(sqlite3_stmt* row, int index);
std::expected<std::optional<std::int32_t>, std::string> column_optional_i32(sqlite3_stmt* row, int index);
std::expected<double, std::string> column_f64(sqlite3_stmt* row, int index);
std::expected<std::optional<double>, std::string> column_optional_f64(sqlite3_stmt* row, int index);

}
