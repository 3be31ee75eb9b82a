/*
 * Converts transcription data between JSON, C++ structs and SQLite rows. Incoming JSON may be an
 * object with named keys or an array in field order; both forms go through the same index-based
 * field readers, so the name tables and the switch cases must stay in step. A record is collected
 * in a PartialRecord and released by finish_record once its required fields are present. Outgoing
 * JSON writes absent values as null, and the row mappers read columns by fixed position.
 */
#include "database/records.h"

#include "database/statement.h"
#include "framework/json_reader.h"
#include "framework/try.h"

#include <cmath>
#include <fmt/format.h>

namespace tovi {

namespace reader = framework::json_reader;

namespace {

// JSON has no form for NaN or infinity, so those become null just like an absent value.
Json number_or_null(std::optional<double> value)
{
    if (!value || !std::isfinite(*value))
        return nullptr;
    return *value;
}

// Keeps the key in the output with a null value when the optional is empty. Doubles go through
// number_or_null instead, which also screens non-finite values.
template<typename T>
Json value_or_null(std::optional<T> const& value)
{
    if (!value)
        return nullptr;
    return *value;
}

std::string invalid_length(std::size_t length, std::string_view expected)
{
    return fmt::format("invalid length {}, expected {}", length, expected);
}

// Reads `value` into `field` with `read`, null counting as absent.
template<typename T, typename Reader>
std::expected<void, std::string> read_optional(Json const& value, std::optional<T>& field, Reader read)
{
    // Null is caught before the reader sees it, so the reader handles only real values. Afterwards
    // a null and a missing key look the same: an empty optional.
    if (value.is_null()) {
        field.reset();
        return {};
    }
    field = TRY(read(value));
    return {};
}

// Unlike read_optional, this hands null to the reader like any other value. The target is an
// optional only so that finish_record can tell whether the field was met.
template<typename T, typename Reader>
std::expected<void, std::string> read_required(Json const& value, std::optional<T>& field, Reader read)
{
    field = TRY(read(value));
    return {};
}

// The record while it is read: required fields stay unset until their key is met.
struct PartialRecord {
    std::optional<std::string> id;
    std::optional<std::string> text;
    std::optional<std::int64_t> created_at;
    std::optional<bool> is_favorite;
    TranscriptionRecord record;
};

// A name's position here is its case number in read_record_field and its index in the array form.
// Reordering the names alone would send values to the wrong fields: "tags" is entry 12 and must
// match case 12.
constexpr std::array<std::string_view, 15> RECORD_FIELDS = {
    "id",
    "text",
    "created_at",
    "audio_file_path",
    "audio_duration",
    "audio_file_size",
    "audio_sample_rate",
    "audio_channels",
    "model",
    "source",
    "language",
    "confidence",
    "tags",
    "is_favorite",
    "transcription_duration",
};

// The caller passes an index from field_index or one below RECORD_FIELDS.size(), so default stands
// for index 14, transcription_duration. A new field needs its own case, or it would land there.
std::expected<void, std::string> read_record_field(std::size_t field, Json const& value, PartialRecord& partial)
{
    auto& record = partial.record;
    switch (field) {
    case 0:
        return read_required(value, partial.id, reader::read_string);
    case 1:
        return read_required(value, partial.text, reader::read_string);
    case 2:
        return read_required(value, partial.created_at, reader::read_i64);
    case 3:
        return read_optional(value, record.audio_file_path, reader::read_string);
    case 4:
        return read_optional(value, record.audio_duration, reader::read_f64);
    case 5:
        return read_optional(value, record.audio_file_size, reader::read_i64);
    case 6:
        return read_optional(value, record.audio_sample_rate, reader::read_i32);
    case 7:
        return read_optional(value, record.audio_channels, reader::read_i32);
    case 8:
        return read_optional(value, record.model, reader::read_string);
    case 9:
        return read_optional(value, record.source, reader::read_string);
    case 10:
        return read_optional(value, record.language, reader::read_string);
    case 11:
        return read_optional(value, record.confidence, reader::read_f64);
    case 12:
        return read_optional(value, record.tags, reader::read_string);
    case 13:
        return read_required(value, partial.is_favorite, reader::read_bool);
    default:
        return read_optional(value, record.transcription_duration, reader::read_f64);
    }
}

// Reports the first missing field in the order id, text, created_at, is_favorite. An absent
// optional field is no error. On success the contents are moved out, so the partial must not be
// used again.
std::expected<TranscriptionRecord, std::string> finish_record(PartialRecord& partial)
{
    if (!partial.id)
        return std::unexpected(reader::missing_field("id"));
    if (!partial.text)
        return std::unexpected(reader::missing_field("text"));
    if (!partial.created_at)
        return std::unexpected(reader::missing_field("created_at"));
    if (!partial.is_favorite)
        return std::unexpected(reader::missing_field("is_favorite"));
    // Take the optional fields in one move first, then fill in the required ones; the other order
    // would overwrite them with the defaults held in partial.record.
    auto record = std::move(partial.record);
    record.id = std::move(*partial.id);
    record.text = std::move(*partial.text);
    record.created_at = *partial.created_at;
    record.is_favorite = *partial.is_favorite;
    return record;
}

// All three fields are optional, so a null leaves the field unset, and
// TranscriptionUpdate::empty() then treats it as no change. Default stands for index 2, tags.
std::expected<void, std::string> read_update_field(std::size_t field, Json const& value, TranscriptionUpdate& update)
{
    switch (field) {
    case 0:
        return read_optional(value, update.text, reader::read_string);
    case 1:
        return read_optional(value, update.is_favorite, reader::read_bool);
    default:
        return read_optional(value, update.tags, reader::read_string);
    }
}

// A linear search with an exact, case-sensitive match. The result doubles as the case number for
// the field readers; no match gives nullopt.
template<std::size_t N>
std::optional<std::size_t> field_index(std::array<std::string_view, N> const& fields, std::string_view key)
{
    for (std::size_t index = 0; index < N; ++index) {
        if (fields[index] == key)
            return index;
    }
    return std::nullopt;
}

// Same order as the cases in read_update_field: text is 0, is_favorite 1 and tags 2.
constexpr std::array<std::string_view, 3> UPDATE_FIELDS = { "text", "is_favorite", "tags" };

}

// The ordered JSON type keeps insertion order, so the order of these assignments is the key order
// of the output. All fifteen keys are written even when their value is null.
Json serialize_transcription_record(TranscriptionRecord const& record)
{
    Json json = Json::object();
    json["id"] = record.id;
    json["text"] = record.text;
    json["created_at"] = record.created_at;
    json["audio_file_path"] = value_or_null(record.audio_file_path);
    json["audio_duration"] = number_or_null(record.audio_duration);
    json["audio_file_size"] = value_or_null(record.audio_file_size);
    json["audio_sample_rate"] = value_or_null(record.audio_sample_rate);
    json["audio_channels"] = value_or_null(record.audio_channels);
    json["model"] = value_or_null(record.model);
    json["source"] = value_or_null(record.source);
    json["language"] = value_or_null(record.language);
    json["confidence"] = number_or_null(record.confidence);
    json["tags"] = value_or_null(record.tags);
    json["is_favorite"] = record.is_favorite;
    json["transcription_duration"] = number_or_null(record.transcription_duration);
    return json;
}

// An empty page still gets an empty array under "transcriptions", because the list is created as
// an array before the loop.
Json serialize_transcription_page(TranscriptionPage const& page)
{
    Json json = Json::object();
    json["total"] = page.total;
    Json list = Json::array();
    for (auto const& record : page.transcriptions)
        list.push_back(serialize_transcription_record(record));
    json["transcriptions"] = std::move(list);
    return json;
}

Json serialize_transcription_stats(TranscriptionStats const& stats)
{
    Json json = Json::object();
    json["total_words"] = stats.total_words;
    // The total is a plain double and so never absent here; the helper matters only for a
    // non-finite sum.
    json["total_duration"] = number_or_null(stats.total_duration);
    json["total_count"] = stats.total_count;
    return json;
}

// count, cancelled and error appear as null when unset, so a reader can rely on the keys being
// there whatever the outcome.
Json serialize_export_result(ExportResult const& result)
{
    Json json = Json::object();
    json["success"] = result.success;
    json["count"] = value_or_null(result.count);
    json["cancelled"] = value_or_null(result.cancelled);
    json["error"] = value_or_null(result.error);
    return json;
}

// Takes an object or an array and rejects other JSON types. The first field that fails to read
// ends the call with its error.
std::expected<TranscriptionRecord, std::string> read_transcription_arg(Json const& value)
{
    PartialRecord partial;
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            auto field = field_index(RECORD_FIELDS, key);
            // Unknown keys are skipped, so an object with extra members is still accepted.
            if (!field)
                continue;
            TRY(read_record_field(*field, member, partial));
        }
        return finish_record(partial);
    }
    if (value.is_array()) {
        constexpr std::string_view EXPECTED = "struct TranscriptionRecord with 15 elements";
        for (std::size_t index = 0; index < RECORD_FIELDS.size(); ++index) {
            // The length is checked as each element is reached, so a bad early element is reported
            // before a short array. With three good elements the loop stops at index 3 and the
            // error gives length 3.
            if (index >= value.size())
                return std::unexpected(invalid_length(index, EXPECTED));
            TRY(read_record_field(index, value[index], partial));
        }
        // Extra elements are refused only after the first fifteen have been read: sixteen good
        // ones give "invalid length 16, expected fewer elements in array".
        if (value.size() > RECORD_FIELDS.size())
            return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
        return finish_record(partial);
    }
    return std::unexpected(reader::invalid_type(value, "struct TranscriptionRecord"));
}

// Follows the same object and array rules as read_transcription_arg but has no required fields. An
// object such as {} therefore succeeds and yields an update whose empty() is true.
std::expected<TranscriptionUpdate, std::string> read_updates_arg(Json const& value)
{
    TranscriptionUpdate update;
    if (value.is_object()) {
        for (auto const& [key, member] : value.items()) {
            auto field = field_index(UPDATE_FIELDS, key);
            if (!field)
                continue;
            TRY(read_update_field(*field, member, update));
        }
        return update;
    }
    if (value.is_array()) {
        for (std::size_t index = 0; index < UPDATE_FIELDS.size(); ++index) {
            // The array form needs all three places filled; null marks one that should stay unset,
            // as in [null, true, null], which sets only is_favorite.
            if (index >= value.size())
                return std::unexpected(invalid_length(index, "struct TranscriptionUpdate with 3 elements"));
            TRY(read_update_field(index, value[index], update));
        }
        if (value.size() > UPDATE_FIELDS.size())
            return std::unexpected(invalid_length(value.size(), "fewer elements in array"));
        return update;
    }
    return std::unexpected(reader::invalid_type(value, "struct TranscriptionUpdate"));
}

// The statement must be on a row, that is, its last step() returned true. Indexes follow the
// column order of RECORD_SELECT_HEAD, and the first column of the wrong type ends the mapping with
// an error.
std::expected<TranscriptionRecord, std::string> map_transcription_row(sqlite3_stmt* row)
{
    TranscriptionRecord record;
    std::int32_t favorite = 0;
    record.id = TRY(column_text(row, 0));
    record.text = TRY(column_text(row, 1));
    record.created_at = TRY(column_i64(row, 2));
    record.audio_file_path = TRY(column_optional_text(row, 3));
    record.audio_duration = TRY(column_optional_f64(row, 4));
    record.audio_file_size = TRY(column_optional_i64(row, 5));
    record.audio_sample_rate = TRY(column_optional_i32(row, 6));
    record.audio_channels = TRY(column_optional_i32(row, 7));
    record.model = TRY(column_optional_text(row, 8));
    record.source = TRY(column_optional_text(row, 9));
    record.language = TRY(column_optional_text(row, 10));
    record.confidence = TRY(column_optional_f64(row, 11));
    record.tags = TRY(column_optional_text(row, 12));
    favorite = TRY(column_i32(row, 13));
    // The flag is stored as an integer; zero is false and any other value is true.
    record.is_favorite = favorite != 0;
    record.transcription_duration = TRY(column_optional_f64(row, 14));
    return record;
}

// Columns follow EXPORT_ROWS, not the fifteen-column select, so the same field can have another
// index: model is 4 here and 8 in map_transcription_row.
std::expected<ExportRow, std::string> map_export_row(sqlite3_stmt* row)
{
    ExportRow export_row;
    export_row.id = TRY(column_text(row, 0));
    export_row.text = TRY(column_text(row, 1));
    export_row.created_at = TRY(column_i64(row, 2));
    export_row.audio_duration = TRY(column_optional_f64(row, 3));
    export_row.model = TRY(column_optional_text(row, 4));
    export_row.source = TRY(column_optional_text(row, 5));
    export_row.language = TRY(column_optional_text(row, 6));
    export_row.confidence = TRY(column_optional_f64(row, 7));
    // Goes through the 32-bit reader and stays a number, so a stored 2 remains 2 rather than
    // becoming true.
    export_row.is_favorite = TRY(column_i32(row, 8));
    return export_row;
}

}
