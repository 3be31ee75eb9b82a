/*
 * Builds the SQL for the history and runs it inside with_connection, so a db_ function holds the
 * connection lock from its first statement to its last. Values from callers are bound as
 * parameters; the sort column and direction go into the SQL text, but only as words from a fixed
 * set. The first error in preparing, binding, stepping or mapping ends the call and is returned.
 * The two build_ functions touch no database, so they can be tested without one.
 */
#include "database/queries.h"

#include "database/database.h"
#include "framework/text.h"
#include "framework/try.h"

#include <sqlite3.h>

namespace tovi {

namespace {

// Collects rows until the statement has no more, so an empty result is an empty vector. One row
// that cannot be mapped fails the whole read, and the rows collected so far are dropped.
template<typename T, typename Map>
std::expected<std::vector<T>, std::string> read_rows(Statement& statement, Map map)
{
    std::vector<T> rows;
    while (true) {
        auto row = TRY(statement.step());
        if (!row)
            return rows;
        // The row must be mapped before the next step, which moves the statement on and
        // invalidates its column data.
        auto mapped = TRY(map(statement.handle()));
        rows.push_back(std::move(mapped));
    }
}

// Runs a statement and reads column 0 of its first row with `read`.
template<typename Read>
auto query_single(sqlite3* db, std::string_view sql, std::vector<BindValue> const& parameters, Read read)
    -> std::invoke_result_t<Read, sqlite3_stmt*, int>
{
    auto statement = TRY(Statement::prepare(db, sql));
    TRY(statement.bind_all(parameters));
    auto row = TRY(statement.step());
    // An aggregate such as COUNT(*) without grouping yields one row even for an empty table, so no
    // row is treated as an error.
    if (!row)
        return std::unexpected(std::string("Query returned no rows"));
    return read(statement.handle(), 0);
}

// Steps the statement to its end before asking for the number of changed rows. That number belongs
// to the connection, not to the statement, so it has to be read while the lock is still held.
std::expected<int, std::string> run_change(sqlite3* db, std::string_view sql, std::vector<BindValue> const& parameters)
{
    auto statement = TRY(Statement::prepare(db, sql));
    TRY(statement.bind_all(parameters));
    while (true) {
        auto row = TRY(statement.step());
        if (!row)
            return sqlite3_changes(db);
    }
}

// A column name cannot be bound as a parameter, so the caller's word is used only when it equals
// one of these three names; other words fall back to created_at. The view may point into sort_by,
// which must outlive it.
std::string_view sort_column(std::optional<std::string> const& sort_by)
{
    if (sort_by && (*sort_by == "text" || *sort_by == "audio_duration" || *sort_by == "created_at"))
        return *sort_by;
    return "created_at";
}

// Letter case is ignored, so "Asc" sorts ascending; a missing or unknown word sorts descending.
std::string_view sort_direction(std::optional<std::string> const& sort_order)
{
    if (!sort_order)
        return "DESC";
    return framework::text::to_ascii_lower(*sort_order) == "asc" ? "ASC" : "DESC";
}

}

std::string get_transcription_sql() { return std::string(RECORD_SELECT_HEAD) + "FROM transcriptions WHERE id = ?"; }

// Builds the count and the page query from one filter, so the total covers all matching rows and
// not just the page. The query "hi" with favorite set gives "WHERE text LIKE ? AND is_favorite =
// 1" and the single parameter "%hi%".
PageStatements build_page_statements(PageArguments const& arguments)
{
    PageStatements statements;
    statements.limit = arguments.limit.value_or(DEFAULT_PAGE_LIMIT);
    statements.offset = arguments.offset.value_or(0);

    std::vector<std::string_view> conditions;
    if (arguments.query && !arguments.query->empty()) {
        conditions.push_back("text LIKE ?");
        statements.filter_parameters.emplace_back("%" + *arguments.query + "%");
    }
    // False means the same as absent, namely no filter, and does not select the rows that are not
    // favorites.
    if (arguments.favorite.value_or(false))
        conditions.push_back("is_favorite = 1");

    std::string filter;
    for (std::size_t index = 0; index < conditions.size(); ++index) {
        filter += index == 0 ? "WHERE " : " AND ";
        filter += conditions[index];
    }

    statements.count_sql = "SELECT COUNT(*) FROM transcriptions " + filter;
    // The placeholders for limit and offset come after those of the filter, and
    // db_transcriptions_page binds them in that order.
    statements.select_sql = fmt::format("{}FROM transcriptions {}\n             ORDER BY {} {}\n             LIMIT ? OFFSET ?",
                                        RECORD_SELECT_HEAD, filter, sort_column(arguments.sort_by),
                                        sort_direction(arguments.sort_order));
    return statements;
}

// Adds a clause and its parameter together, so their order matches. With text and tags set, the
// SQL reads "SET text = ?, tags = ? WHERE id = ?" and takes three parameters.
std::optional<UpdateStatement> build_update_statement(std::string const& id, TranscriptionUpdate const& update)
{
    std::vector<std::string_view> clauses;
    UpdateStatement statement;
    if (update.text) {
        clauses.push_back("text = ?");
        statement.parameters.emplace_back(*update.text);
    }
    if (update.is_favorite) {
        clauses.push_back("is_favorite = ?");
        statement.parameters.emplace_back(std::int64_t { *update.is_favorite ? 1 : 0 });
    }
    if (update.tags) {
        clauses.push_back("tags = ?");
        statement.parameters.emplace_back(*update.tags);
    }
    // An UPDATE with an empty SET list is not valid SQL, so there is no statement at all.
    if (clauses.empty())
        return std::nullopt;
    statement.sql = fmt::format("UPDATE transcriptions SET {} WHERE id = ?", fmt::join(clauses, ", "));
    // Must come last, because the placeholder for the id follows all the clauses.
    statement.parameters.emplace_back(id);
    return statement;
}

// Binds by position, so the list must keep the placeholder order of INSERT_TRANSCRIPTION. The
// empty value holds the place of the audio path; without it, the later values would move up by
// one.
std::expected<std::string, std::string> db_insert_transcription(TranscriptionRecord const& record)
{
    return with_connection([&](sqlite3* db) -> std::expected<std::string, std::string> {
        // The audio path is never stored: the recording it names is gone after the run.
        std::vector<BindValue> parameters {
            record.id,
            record.text,
            record.created_at,
            BindValue(),
            bind_optional(record.audio_duration),
            bind_optional_integer(record.audio_file_size),
            bind_optional_integer(record.audio_sample_rate),
            bind_optional_integer(record.audio_channels),
            bind_optional(record.model),
            bind_optional(record.source),
            bind_optional(record.language),
            bind_optional(record.confidence),
            bind_optional(record.tags),
            std::int64_t { record.is_favorite ? 1 : 0 },
            bind_optional(record.transcription_duration),
        };
        TRY(run_change(db, INSERT_TRANSCRIPTION, parameters));
        return record.id;
    });
}

// An unknown id is a success with an empty optional; the error side is kept for database failures.
std::expected<std::optional<TranscriptionRecord>, std::string> db_get_transcription(std::string const& id)
{
    return with_connection([&](sqlite3* db) -> std::expected<std::optional<TranscriptionRecord>, std::string> {
        auto statement = TRY(Statement::prepare(db, get_transcription_sql()));
        TRY(statement.bind_all({ id }));
        auto row = TRY(statement.step());
        if (!row)
            return std::optional<TranscriptionRecord> {};
        auto record = TRY(map_transcription_row(statement.handle()));
        return std::optional<TranscriptionRecord>(std::move(record));
    });
}

std::expected<TranscriptionPage, std::string> db_transcriptions_page(PageArguments const& arguments)
{
    auto statements = build_page_statements(arguments);
    return with_connection([&](sqlite3* db) -> std::expected<TranscriptionPage, std::string> {
        TranscriptionPage page;
        // Counted under the same lock as the page, so no other with_connection call can change the
        // history between the two.
        page.total = TRY(query_single(db, statements.count_sql, statements.filter_parameters, column_i32));

        auto statement = TRY(Statement::prepare(db, statements.select_sql));
        // The filter parameters are needed again, now followed by limit and offset.
        auto parameters = statements.filter_parameters;
        parameters.emplace_back(std::int64_t { statements.limit });
        parameters.emplace_back(std::int64_t { statements.offset });
        TRY(statement.bind_all(parameters));
        page.transcriptions = TRY(read_rows<TranscriptionRecord>(statement, map_transcription_row));
        return page;
    });
}

std::expected<bool, std::string> db_update_transcription(std::string const& id, TranscriptionUpdate const& update)
{
    auto statement = build_update_statement(id, update);
    return with_connection([&](sqlite3* db) -> std::expected<bool, std::string> {
        // Checked inside with_connection, so that an empty update still reports a missing database
        // instead of plain false.
        if (!statement)
            return false;
        auto changed = TRY(run_change(db, statement->sql, statement->parameters));
        // SQLite counts the rows that the WHERE clause matched, so this is true even when the new
        // values equal the old ones.
        return changed > 0;
    });
}

std::expected<bool, std::string> db_delete_transcription(std::string const& id)
{
    return with_connection([&](sqlite3* db) -> std::expected<bool, std::string> {
        auto changed = TRY(run_change(db, DELETE_TRANSCRIPTION, { id }));
        return changed > 0;
    });
}

std::expected<std::int32_t, std::string> db_count_transcriptions()
{
    return with_connection([&](sqlite3* db) { return query_single(db, COUNT_TRANSCRIPTIONS, {}, column_i32); });
}

std::expected<TranscriptionStats, std::string> db_transcription_stats()
{
    // One lock spans the three queries, so the figures describe the same history as far as this
    // connection's users go.
    return with_connection([&](sqlite3* db) -> std::expected<TranscriptionStats, std::string> {
        TranscriptionStats stats;
        stats.total_count = TRY(query_single(db, COUNT_TRANSCRIPTIONS, {}, column_i32));
        stats.total_duration = TRY(query_single(db, SUM_AUDIO_DURATION, {}, column_f64));
        stats.total_words = TRY(query_single(db, SUM_WORDS, {}, column_i32));
        return stats;
    });
}

std::expected<std::vector<ExportRow>, std::string> db_export_rows()
{
    // All rows are copied out before the lock is released, so the caller can take its time with
    // them.
    return with_connection([&](sqlite3* db) -> std::expected<std::vector<ExportRow>, std::string> {
        auto statement = TRY(Statement::prepare(db, EXPORT_ROWS));
        return read_rows<ExportRow>(statement, map_export_row);
    });
}

}
