#pragma once

#include "database/records.h"
#include "framework/dialog.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

inline constexpr std::string_view CSV_HEADER
    = "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n";
inline constexpr std::string_view EXPORT_DIALOG_TITLE = "Export Transcription History";

std::string csv_escape(std::string_view field);
// "%Y-%m-%d %H:%M:%S" in UTC of milliseconds since 1970; empty outside the calendar range.
std::string format_timestamp(std::int64_t milliseconds);
// Two digits after the point, rounded from the exact value, ties to even.
std::string format_two_decimals(double value);
std::string csv_row(ExportRow const& row);
std::string build_csv(std::vector<ExportRow> const& rows);
// "tovi-transcriptions-YYYY-MM-DD.csv" for the local date of `now`.
std::string default_export_file_name(std::time_t now);
framework::SaveDialogOptions export_dialog_options(std::time_t now);

}
