#include "database/records.h"

#include "database/statement.h"
#include "framework/json_reader.h"
#include "framework/record_reader.h"
#include "framework/try.h"

#include <cmath>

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

namespace record_reader = framework::record_reader;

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

template<typename T, typename Reader>
std::expected<void, std::string> read_required(Json const& value, T& field, Reader read)
{
    field = TRY(read(value));
    return {};
}

constexpr auto OPTIONAL = record_reader::Presence::Optional;

constexpr std::array<record_reader::Field, 15> RECORD_FIELDS = { {
    { "id" },
    { "text" },
    { "created_at" },
    { "audio_file_path", OPTIONAL },
    { "audio_duration", OPTIONAL },
    { "audio_file_size", OPTIONAL },
    { "audio_sample_rate", OPTIONAL },
    { "audio_channels", OPTIONAL },
    { "model", OPTIONAL },
    { "source", OPTIONAL },
    { "language", OPTIONAL },
    { "confidence", OPTIONAL },
    { "tags", OPTIONAL },
    { "is_favorite" },
    { "transcription_duration", OPTIONAL },
} };

std::expected<void, std::string> read_record_field(std::size_t field, Json const& value, TranscriptionRecord& record)
{
    switch (field) {
    case 0:
        return read_required(value, record.id, reader::read_string);
    case 1:
        return read_required(value, record.text, reader::read_string);
    case 2:
        return read_required(value, record.created_at, reader::read_i64);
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
        return read_required(value, record.is_favorite, reader::read_bool);
    default:
        return read_optional(value, record.transcription_duration, reader::read_f64);
    }
}

constexpr std::array<record_reader::Field, 3> UPDATE_FIELDS = { {
    { "text", OPTIONAL },
    { "is_favorite", OPTIONAL },
    { "tags", OPTIONAL },
} };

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

std::expected<TranscriptionRecord, std::string> read_transcription_arg(Json const& value)
{
    TranscriptionRecord record;
    TRY(record_reader::read_record({ "TranscriptionRecord", RECORD_FIELDS }, value,
        [&record](std::size_t field, Json const& member) { return read_record_field(field, member, record); }));
    return record;
}

std::expected<TranscriptionUpdate, std::string> read_updates_arg(Json const& value)
{
    TranscriptionUpdate update;
    TRY(record_reader::read_record({ "TranscriptionUpdate", UPDATE_FIELDS }, value,
        [&update](std::size_t field, Json const& member) { return read_update_field(field, member, update); }));
    return update;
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
