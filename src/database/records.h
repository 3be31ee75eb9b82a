/*
 * Defines the plain data types for transcriptions, their edits, statistics and exports, with the
 * functions that carry them across the JSON and SQLite borders. An optional member can be absent,
 * as null in JSON or NULL in a column, while plain members are required or have a default.
 * Failures come back as text in std::expected.
 */
#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// A forward declaration is enough for the row mappers' pointer parameters and keeps sqlite3.h out
// of this header.
struct sqlite3_stmt;

namespace tovi {

using Json = nlohmann::ordered_json;

struct TranscriptionRecord {
    std::string id;
    std::string text;
    std::int64_t created_at { 0 };
    std::optional<std::string> audio_file_path;
    std::optional<double> audio_duration;
    std::optional<std::int64_t> audio_file_size;
    std::optional<std::int32_t> audio_sample_rate;
    std::optional<std::int32_t> audio_channels;
    std::optional<std::string> model;
    std::optional<std::string> source;
    std::optional<std::string> language;
    std::optional<double> confidence;
    std::optional<std::string> tags;
    bool is_favorite { false };
    std::optional<double> transcription_duration;

    // Compares member by member. A NaN in one of the doubles makes a record unequal even to its
    // own copy.
    bool operator==(TranscriptionRecord const&) const = default;
};

// A set field is a new value and an unset one means no change. An empty string counts as set, so
// it is a change.
struct TranscriptionUpdate {
    std::optional<std::string> text;
    std::optional<bool> is_favorite;
    std::optional<std::string> tags;

    bool empty() const { return !text && !is_favorite && !tags; }
};

struct TranscriptionPage {
    std::int32_t total { 0 };
    std::vector<TranscriptionRecord> transcriptions;
};

struct TranscriptionStats {
    std::int32_t total_words { 0 };
    double total_duration { 0 };
    std::int32_t total_count { 0 };
};

// Only success has a definite value from the start; the other members stay empty until set and are
// serialised as null.
struct ExportResult {
    bool success { false };
    std::optional<std::int32_t> count;
    std::optional<bool> cancelled;
    std::optional<std::string> error;
};

// One row of the export query; is_favorite stays the stored number.
struct ExportRow {
    std::string id;
    std::string text;
    std::int64_t created_at { 0 };
    std::optional<double> audio_duration;
    std::optional<std::string> model;
    std::optional<std::string> source;
    std::optional<std::string> language;
    std::optional<double> confidence;
    std::int32_t is_favorite { 0 };
};

Json serialize_transcription_record(TranscriptionRecord const& record);
Json serialize_transcription_page(TranscriptionPage const& page);
Json serialize_transcription_stats(TranscriptionStats const& stats);
Json serialize_export_result(ExportResult const& result);

// Both readers accept an object with named keys or an array in field order.
std::expected<TranscriptionRecord, std::string> read_transcription_arg(Json const& value);
std::expected<TranscriptionUpdate, std::string> read_updates_arg(Json const& value);

// Both mappers read the current row only and do not advance the statement.
std::expected<TranscriptionRecord, std::string> map_transcription_row(sqlite3_stmt* row);
std::expected<ExportRow, std::string> map_export_row(sqlite3_stmt* row);

}
