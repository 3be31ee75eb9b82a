/*
 * Turns history rows into CSV text and prepares the save dialog for it. build_csv starts from the
 * header and appends one csv_row per record, which escapes the text fields and formats the time
 * and the numbers. A missing value becomes an empty field, so a row keeps the nine columns of the
 * header. Times in the rows are in UTC, while the suggested file name carries the local date.
 */
#include "database/csv_export.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>

namespace tovi {

namespace {

// Day count to a proleptic Gregorian date (days since 1970-01-01).
struct CivilDate {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// Counts in 400-year eras of 146097 days. Day 0 becomes 719468: era 4, day_of_era 135080,
// year_of_era 369, day_of_year 306, month_index 10, which gives 1 January 1970.
CivilDate civil_from_days(std::int64_t days)
{
    // Moves the origin to 1 March of year 0, so that a leap day comes last in the counted year and
    // does not shift the other months.
    days += 719468;
    // Division truncates toward zero, so negative days are lowered first: -1 gives era -1 and
    // day_of_era 146096 rather than a negative day.
    std::int64_t const era = (days >= 0 ? days : days - 146096) / 146097;
    auto const day_of_era = static_cast<std::uint64_t>(days - era * 146097);
    auto const year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    auto const day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // March is 0 here; January and February are 10 and 11 and belong to the next calendar year,
    // hence the 1 added to the year below.
    auto const month_index = (5 * day_of_year + 2) / 153;
    auto const day = static_cast<unsigned>(day_of_year - (153 * month_index + 2) / 5 + 1);
    auto const month = static_cast<unsigned>(month_index < 10 ? month_index + 3 : month_index - 9);
    std::int64_t const year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return { year, month, day };
}

// The calendar that dates are written in spans these years; beyond them the field is empty.
constexpr std::int64_t MIN_CALENDAR_YEAR = -262144;
constexpr std::int64_t MAX_CALENDAR_YEAR = 262143;

// Rounds down where plain division rounds toward zero: -1 by 1000 gives -1, so a moment just
// before 1970 lands in the previous second and day.
std::int64_t floor_divide(std::int64_t value, std::int64_t divisor)
{
    std::int64_t quotient = value / divisor;
    if ((value % divisor != 0) && ((value < 0) != (divisor < 0)))
        --quotient;
    return quotient;
}

std::string optional_escaped(std::optional<std::string> const& value) { return value ? csv_escape(*value) : ""; }

std::string optional_decimals(std::optional<double> const& value)
{
    return value ? format_two_decimals(*value) : "";
}

}

// Quotes a field only when it holds a comma, a quote or a newline, and doubles the quotes inside
// it: a"b becomes "a""b".
std::string csv_escape(std::string_view field)
{
    if (field.find_first_of(",\"\n") == std::string_view::npos)
        return std::string(field);
    std::string quoted = "\"";
    for (char c : field) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string format_timestamp(std::int64_t milliseconds)
{
    std::int64_t const seconds = floor_divide(milliseconds, 1000);
    std::int64_t const days = floor_divide(seconds, 86400);
    // Rounding down keeps this within 0 to 86399: for -1 milliseconds it is 86399, shown as
    // 1969-12-31 23:59:59.
    std::int64_t const second_of_day = seconds - days * 86400;
    auto const date = civil_from_days(days);
    if (date.year < MIN_CALENDAR_YEAR || date.year > MAX_CALENDAR_YEAR)
        return "";
    // Years beyond four digits carry their sign, so that they cannot be mistaken for others.
    std::string year = date.year >= 0 && date.year <= 9999 ? fmt::format("{:04}", date.year)
        : date.year < 0                                     ? fmt::format("-{:04}", -date.year)
                                                            : fmt::format("+{}", date.year);
    return fmt::format("{}-{:02}-{:02} {:02}:{:02}:{:02}", year, date.month, date.day, second_of_day / 3600,
                       second_of_day / 60 % 60, second_of_day % 60);
}

std::string format_two_decimals(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    // to_chars rounds the exact binary value, an exact tie to the even digit, and writes a
    // point whatever the process locale says (GTK sets it from the environment).
    char buffer[400];
    // The largest double has 309 digits before the point, so with sign, point and two decimals it
    // fits the buffer.
    auto const [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
    return std::string(buffer, end);
}

std::string csv_row(ExportRow const& row)
{
    // Only a stored 1 counts as a favorite; other values are written as No.
    return fmt::format("{},{},{},{},{},{},{},{},{}\n", csv_escape(row.id), csv_escape(row.text),
                       csv_escape(format_timestamp(row.created_at)), optional_decimals(row.audio_duration),
                       optional_escaped(row.model), optional_escaped(row.source), optional_escaped(row.language),
                       optional_decimals(row.confidence), row.is_favorite == 1 ? "Yes" : "No");
}

std::string build_csv(std::vector<ExportRow> const& rows)
{
    std::string text(CSV_HEADER);
    for (auto const& row : rows)
        text += csv_row(row);
    return text;
}

std::string default_export_file_name(std::time_t now)
{
    std::tm local {};
    localtime_r(&now, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%d", &local);
    return fmt::format("tovi-transcriptions-{}.csv", date);
}

framework::SaveDialogOptions export_dialog_options(std::time_t now)
{
    return framework::SaveDialogOptions {
        std::string(EXPORT_DIALOG_TITLE),
        default_export_file_name(now),
        { { "CSV Files", { "csv" } }, { "All Files", { "*" } } },
    };
}

}
