/*
 * Pins down the SQL text and the CSV format without opening a database. The statement builders are
 * compared as whole strings, spaces and line breaks included, together with the values they hand
 * over for binding. The CSV tests go from single fields through numbers and dates to complete
 * rows, and end with the save dialog. One test switches the locale and one the time zone; both are
 * process-wide, so each is set inside its own test.
 */
#include "database/csv_export.h"
#include "database/database.h"
#include "database/queries.h"
#include "database/records.h"
#include "test_support/comma_locale.h"

#include <cmath>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>

namespace tovi {
namespace {

// The select list shared by the single-record and the page statement. Its order matters beyond the
// text: read errors name a column by its index in this list.
std::string const HEAD = "SELECT id, text, created_at, audio_file_path, audio_duration,\n"
                         "                    audio_file_size, audio_sample_rate, audio_channels,\n"
                         "                    model, source, language, confidence, tags, is_favorite,\n"
                         "                    transcription_duration\n";

TEST(HistoryStatements, CreateStatementIsTheStoredText)
{
    // SQLite keeps the create text as written, so even a change of spacing would make new files
    // differ from existing ones. Length and ending together catch such a change.
    EXPECT_EQ(CREATE_TRANSCRIPTIONS_TABLE.size(), 508u);
    EXPECT_TRUE(CREATE_TRANSCRIPTIONS_TABLE.ends_with("is_favorite INTEGER DEFAULT 0\n        )"));
}

TEST(HistoryStatements, UnfilteredPageEndsTheCountWithASpace)
{
    auto statements = build_page_statements({});
    // The space before the filter stays when there is no filter, here and after the table name in
    // the select.
    EXPECT_EQ(statements.count_sql, "SELECT COUNT(*) FROM transcriptions ");
    EXPECT_EQ(statements.select_sql, HEAD
                  + "             FROM transcriptions \n"
                    "             ORDER BY created_at DESC\n"
                    "             LIMIT ? OFFSET ?");
    EXPECT_TRUE(statements.filter_parameters.empty());
    // Without arguments a page has 100 rows and starts at the first.
    EXPECT_EQ(statements.limit, 100);
    EXPECT_EQ(statements.offset, 0);
}

TEST(HistoryStatements, FiltersComeInOrderAndUserTextIsOnlyAParameter)
{
    PageArguments arguments;
    // The text tries to break out of its quotes. In the SQL it leaves just a placeholder, and the
    // value is bound with a percent sign on both ends.
    arguments.query = "50%' OR 1=1 --";
    arguments.favorite = true;
    arguments.sort_by = "text";
    arguments.sort_order = "asc";
    arguments.limit = -1;
    arguments.offset = 7;
    auto statements = build_page_statements(arguments);
    EXPECT_EQ(statements.count_sql, "SELECT COUNT(*) FROM transcriptions WHERE text LIKE ? AND is_favorite = 1");
    EXPECT_EQ(statements.select_sql, HEAD
                  + "             FROM transcriptions WHERE text LIKE ? AND is_favorite = 1\n"
                    "             ORDER BY text ASC\n"
                    "             LIMIT ? OFFSET ?");
    // One value for two filters: the favourite test is written into the SQL. Limit and offset are
    // kept apart because the count statement, which shares the filter values, has no placeholders
    // for them.
    ASSERT_EQ(statements.filter_parameters.size(), 1u);
    EXPECT_EQ(std::get<std::string>(statements.filter_parameters[0]), "%50%' OR 1=1 --%");
    EXPECT_EQ(statements.limit, -1);
    EXPECT_EQ(statements.offset, 7);
}

// An empty optional stands for an argument that was not sent, which is a different case from an
// empty string.
struct SortCase {
    std::optional<std::string> sort_by;
    std::optional<std::string> sort_order;
    std::string expected;
};

TEST(HistoryStatements, SortColumnAndDirectionRules)
{
    // A column name goes into the SQL itself, since a placeholder cannot stand for one, so an
    // unknown name is replaced by created_at. That covers "Text" with its capital and the name
    // with a second statement attached. A direction is upwards when it reads "asc" in any case,
    // and downwards otherwise.
    std::vector<SortCase> cases {
        { std::nullopt, std::nullopt, "ORDER BY created_at DESC" },
        { "Text", "ASC", "ORDER BY created_at ASC" },
        { "audio_duration", "asc", "ORDER BY audio_duration ASC" },
        { "text", "up", "ORDER BY text DESC" },
        { "created_at; DROP TABLE transcriptions", "aSc", "ORDER BY created_at ASC" },
        { "created_at", "", "ORDER BY created_at DESC" },
    };
    for (auto const& sort : cases) {
        PageArguments arguments;
        arguments.sort_by = sort.sort_by;
        arguments.sort_order = sort.sort_order;
        auto select = build_page_statements(arguments).select_sql;
        // Searching with the line breaks and the indent around it compares the whole line, so
        // anything left over from the input would make the match fail.
        EXPECT_NE(select.find("\n             " + sort.expected + "\n"), std::string::npos) << select;
    }
}

TEST(HistoryStatements, EmptyQueryAndFalseFavoriteFilterNothing)
{
    PageArguments arguments;
    // An empty query must not become LIKE '%%', which would leave out rows whose text is null.
    arguments.query = "";
    arguments.favorite = false;
    EXPECT_EQ(build_page_statements(arguments).count_sql, "SELECT COUNT(*) FROM transcriptions ");
}

TEST(HistoryStatements, UpdateClausesFollowTheFieldOrder)
{
    // No fields give no statement, because "SET" with nothing behind it is not valid SQL.
    EXPECT_FALSE(build_update_statement("a", {}));
    // A false flag is a value to store, unlike an absent one, so it gets its own clause.
    auto all = build_update_statement("id-1", { "t", false, "x" });
    ASSERT_TRUE(all);
    EXPECT_EQ(all->sql, "UPDATE transcriptions SET text = ?, is_favorite = ?, tags = ? WHERE id = ?");
    // Three fields and the id, which comes last because its placeholder stands at the end of the
    // statement.
    ASSERT_EQ(all->parameters.size(), 4u);
    // Booleans are bound as the integers 0 and 1, matching the column's type.
    EXPECT_EQ(std::get<std::int64_t>(all->parameters[1]), 0);
    EXPECT_EQ(std::get<std::string>(all->parameters[3]), "id-1");
    auto favorite = build_update_statement("b", { std::nullopt, true, std::nullopt });
    EXPECT_EQ(favorite->sql, "UPDATE transcriptions SET is_favorite = ? WHERE id = ?");
    EXPECT_EQ(std::get<std::int64_t>(favorite->parameters[0]), 1);
}

TEST(HistoryStatements, FixedStatements)
{
    EXPECT_EQ(get_transcription_sql(), HEAD + "             FROM transcriptions WHERE id = ?");
    // The numbered placeholders tie each value to its column, so the fifteen must be bound in the
    // order of this list.
    EXPECT_EQ(INSERT_TRANSCRIPTION, "INSERT INTO transcriptions (\n"
                                    "                id, text, created_at, audio_file_path, audio_duration,\n"
                                    "                audio_file_size, audio_sample_rate, audio_channels,\n"
                                    "                model, source, language, confidence, tags, is_favorite,\n"
                                    "                transcription_duration\n"
                                    "            ) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15)");
    // The nine columns are those of the CSV header, in the same order.
    EXPECT_EQ(EXPORT_ROWS, "SELECT id, text, created_at, audio_duration, model, source, language, confidence, is_favorite\n"
                           "             FROM transcriptions ORDER BY created_at DESC");
}

TEST(CsvExport, EscapesOnlyCommaQuoteAndLineFeed)
{
    // A field is quoted when it holds a comma, a quote or a line feed, and quotes inside are
    // doubled: a single quote becomes four, two around and two within. A lone carriage return does
    // not cause quoting.
    std::vector<std::pair<std::string, std::string>> cases {
        { "", "" },
        { "plain", "plain" },
        { "a,b", "\"a,b\"" },
        { "say \"hi\"", "\"say \"\"hi\"\"\"" },
        { "two\nlines", "\"two\nlines\"" },
        { "carriage\rreturn", "carriage\rreturn" },
        { "\"", "\"\"\"\"" },
    };
    for (auto const& [field, expected] : cases)
        EXPECT_EQ(csv_escape(field), expected) << field;
}

TEST(CsvExport, TwoDecimalsRoundTheExactValueTiesToEven)
{
    // Rounding works on the stored binary value, not on the digits typed. 0.125 and 0.375 are
    // exact ties and go to 0.12 and 0.38, whose last digits are even. 0.015625 is exact too, but
    // lies above the middle and goes up. Large values are written out without an exponent.
    std::vector<std::pair<double, std::string>> cases {
        { 3, "3.00" },
        { 12.5, "12.50" },
        { 0.07, "0.07" },
        { 0.125, "0.12" },  // an exact tie goes to the even digit
        { 0.375, "0.38" },
        { 2.675, "2.67" },  // stored just below 2.675
        { 1.005, "1.00" },  // stored just below 1.005
        { 0.015625, "0.02" },
        { -1.5, "-1.50" },
        { 1e20, "100000000000000000000.00" },
    };
    for (auto const& [value, expected] : cases)
        EXPECT_EQ(format_two_decimals(value), expected) << value;
}

// GTK sets the process locale from the environment; a German one must not turn the export's
// points into commas (which would split each number into two fields) nor misread stored
// or sent numbers.
TEST(CsvExport, NumbersKeepTheirPointInACommaDecimalLocale)
{
    test::CommaDecimalLocale german;
    // Without this check the test would pass on a machine that lacks the locale, having shown
    // nothing.
    ASSERT_TRUE(german.active()) << "localedef could not make de_DE.UTF-8";
    char probe[16];
    // snprintf follows the process locale, so a comma here shows that the switch took effect.
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the locale is not in effect";

    EXPECT_EQ(format_two_decimals(3), "3.00");
    EXPECT_EQ(format_two_decimals(0.125), "0.12");
    // 0.955 is stored slightly below its decimal value, so it is written as 0.95.
    ExportRow row { "a1", "words", 0, 12.5, std::nullopt, std::nullopt, std::nullopt, 0.955, 1 };
    EXPECT_EQ(csv_row(row), "a1,words,1970-01-01 00:00:00,12.50,,,,0.95,Yes\n");

    // A parser that followed the locale would stop at the point and read 12.5 as 12.
    auto record = read_transcription_arg(nlohmann::ordered_json::parse(
        R"({"id":"x","text":"t","created_at":1,"audio_duration":12.5,"confidence":0.25,"is_favorite":false})"));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->audio_duration, 12.5);
    EXPECT_EQ(serialize_transcription_record(*record)["confidence"].dump(), "0.25");
}

TEST(CsvExport, TimestampsInUtc)
{
    // The input is milliseconds and the output whole seconds, rounded down: -1001 is -1.001 s,
    // which becomes -2 and so 23:59:58. Years from 0 to 9999 have four digits, earlier ones a
    // minus and later ones a plus. At the two ends of the 64-bit range the date is given up and
    // the text is empty.
    std::vector<std::pair<std::int64_t, std::string>> cases {
        { 0, "1970-01-01 00:00:00" },
        { 1'700'000'000'000, "2023-11-14 22:13:20" },
        { 999, "1970-01-01 00:00:00" },
        { -1, "1969-12-31 23:59:59" }, // milliseconds before 1970 round down to the earlier second
        { -1000, "1969-12-31 23:59:59" },
        { -1001, "1969-12-31 23:59:58" },
        { 951'782'400'000, "2000-02-29 00:00:00" },
        { -62'167'219'200'000, "0000-01-01 00:00:00" },
        { -62'167'219'200'001, "-0001-12-31 23:59:59" },
        { 253'402'300'799'000, "9999-12-31 23:59:59" },
        { 253'402'300'800'000, "+10000-01-01 00:00:00" },
        { std::numeric_limits<std::int64_t>::max(), "" },
        { std::numeric_limits<std::int64_t>::min(), "" },
    };
    for (auto const& [milliseconds, expected] : cases)
        EXPECT_EQ(format_timestamp(milliseconds), expected) << milliseconds;
}

TEST(CsvExport, RowsFollowTheTemplate)
{
    ExportRow full { "id,1", "He said \"hi\"\nbye", 1'700'000'000'000, 3.0, "whisper-tiny-en", "microphone", "en", 0.955, 1 };
    // Absent values leave empty fields, so the commas stay and each row keeps nine columns. The
    // flag 2 is written as "No".
    ExportRow empty { "id2", "x", 0, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 2 };
    EXPECT_EQ(build_csv({ full, empty }),
              "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n"
              "\"id,1\",\"He said \"\"hi\"\"\nbye\",2023-11-14 22:13:20,3.00,whisper-tiny-en,microphone,en,0.95,Yes\n"
              "id2,x,1970-01-01 00:00:00,,,,,,No\n");
    // The titles take 81 characters; the 82nd is the line feed, so the header already ends its own
    // line.
    EXPECT_EQ(CSV_HEADER.size(), 82u);
}

TEST(CsvExport, DialogAsksWithTitleNameAndFilters)
{
    // 1700000000 is 22:13:20 UTC on 14 November; 14 hours more make it 12:13:20 on the 15th. The
    // file name takes the local date, unlike the dates inside the export, which are in UTC.
    setenv("TZ", "Pacific/Kiritimati", 1); // UTC+14: the local date is already the next day
    // The C library reads TZ again on this call; the second pair below takes the zone away for the
    // tests that follow.
    tzset();
    // The time is in seconds here, not in milliseconds as in the records.
    auto options = export_dialog_options(1'700'000'000);
    unsetenv("TZ");
    tzset();
    EXPECT_EQ(options.title, "Export Transcription History");
    EXPECT_EQ(options.file_name, "tovi-transcriptions-2023-11-15.csv");
    ASSERT_EQ(options.filters.size(), 2u);
    EXPECT_EQ(options.filters[0].name, "CSV Files");
    EXPECT_EQ(options.filters[0].extensions, std::vector<std::string> { "csv" });
    EXPECT_EQ(options.filters[1].name, "All Files");
    EXPECT_EQ(options.filters[1].extensions, std::vector<std::string> { "*" });
}

}
}
