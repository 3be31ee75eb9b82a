/*
 * Holds the SQL text for the transcriptions table and declares the functions that run it. Paged
 * selects and updates are first built as plain values, SQL text plus bind values in placeholder
 * order, so that step needs no open database. The db_ functions return either a result or an error
 * text. The column order in the select texts is a contract with the row mappers, which read
 * columns by index.
 */
#pragma once

#include "database/records.h"
#include "database/statement.h"

#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

// Each field is optional, so a request can leave out a filter, a sort key or a bound without a
// sentinel value standing for it.
struct PageArguments {
    std::optional<std::int32_t> limit;
    std::optional<std::int32_t> offset;
    std::optional<std::string> query;
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_order;
    std::optional<bool> favorite;
};

// Initial value of PageStatements::limit, which holds a plain number where PageArguments::limit
// may be empty.
inline constexpr std::int32_t DEFAULT_PAGE_LIMIT = 100;

// The head of every fifteen-column record select.
inline constexpr std::string_view RECORD_SELECT_HEAD = "SELECT id, text, created_at, audio_file_path, audio_duration,\n"
                                                       "                    audio_file_size, audio_sample_rate, audio_channels,\n"
                                                       "                    model, source, language, confidence, tags, is_favorite,\n"
                                                       "                    transcription_duration\n"
                                                       "             ";

// The placeholders are numbered in column order, so bind values must be supplied in that order
// too: ?1 is id, ?14 is is_favorite and ?15 is transcription_duration.
inline constexpr std::string_view INSERT_TRANSCRIPTION = "INSERT INTO transcriptions (\n"
                                                         "                id, text, created_at, audio_file_path, audio_duration,\n"
                                                         "                audio_file_size, audio_sample_rate, audio_channels,\n"
                                                         "                model, source, language, confidence, tags, is_favorite,\n"
                                                         "                transcription_duration\n"
                                                         "            ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)";

inline constexpr std::string_view DELETE_TRANSCRIPTION = "DELETE FROM transcriptions WHERE id = ?";
inline constexpr std::string_view COUNT_TRANSCRIPTIONS = "SELECT COUNT(*) FROM transcriptions";
// SUM gives NULL for an empty table or when each duration is NULL; COALESCE turns that into 0, so
// the reader gets a number.
inline constexpr std::string_view SUM_AUDIO_DURATION = "SELECT COALESCE(SUM(audio_duration), 0) FROM transcriptions";
// Counts words as spaces plus one: "a b c" has length 5, or 3 without its spaces, so 5 - 3 + 1 =
// 3. Empty texts are filtered out because the formula would count each as one word.
inline constexpr std::string_view SUM_WORDS
    = "SELECT COALESCE(SUM(LENGTH(text) - LENGTH(REPLACE(text, ' ', '')) + 1), 0) FROM transcriptions WHERE text != ''";
// Newest first. map_export_row reads these nine columns by position, so a change to the list must
// be made there as well.
inline constexpr std::string_view EXPORT_ROWS
    = "SELECT id, text, created_at, audio_duration, model, source, language, confidence, is_favorite\n"
      "             FROM transcriptions ORDER BY created_at DESC";

std::string get_transcription_sql();

// The statements of one page request and their parameters, built without touching the
// database. User text only ever reaches the statement as a bound parameter.
struct PageStatements {
    std::string count_sql;
    std::string select_sql;
    // Kept apart from limit and offset. Statement::bind_all wants exactly as many values as the
    // SQL has placeholders.
    std::vector<BindValue> filter_parameters;
    std::int32_t limit { DEFAULT_PAGE_LIMIT };
    std::int32_t offset { 0 };
};
PageStatements build_page_statements(PageArguments const& arguments);

// Empty when the update changes nothing.
struct UpdateStatement {
    std::string sql;
    std::vector<BindValue> parameters;
};
std::optional<UpdateStatement> build_update_statement(std::string const& id, TranscriptionUpdate const& update);

std::expected<std::string, std::string> db_insert_transcription(TranscriptionRecord const& record);
// Two levels to check: the outer one carries an error text, the inner one can be empty although
// the call succeeded.
std::expected<std::optional<TranscriptionRecord>, std::string> db_get_transcription(std::string const& id);
std::expected<TranscriptionPage, std::string> db_transcriptions_page(PageArguments const& arguments);
// The bool is a result of a successful call; a failure comes back as the error text, not as false.
std::expected<bool, std::string> db_update_transcription(std::string const& id, TranscriptionUpdate const& update);
std::expected<bool, std::string> db_delete_transcription(std::string const& id);
std::expected<std::int32_t, std::string> db_count_transcriptions();
std::expected<TranscriptionStats, std::string> db_transcription_stats();
std::expected<std::vector<ExportRow>, std::string> db_export_rows();

}
