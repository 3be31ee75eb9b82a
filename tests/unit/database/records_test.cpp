/*
 * Checks the step between JSON and the history's records in both directions, without a database.
 * Reading is tested by the value it yields or by the exact fault text, writing by the dumped text,
 * so key order, nulls and number format count as well. Records and updates can arrive as objects
 * or as arrays in field order, and both forms are covered. The results for a page, the statistics
 * and an export are written only.
 */
#include "database/records.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace tovi {
namespace {

Json minimal_record() { return Json::parse(R"({"id":"a","text":"hello","created_at":5,"is_favorite":false})"); }

TEST(TranscriptionRecordJson, MinimalRecordWritesFifteenKeysElevenNull)
{
    auto record = read_transcription_arg(minimal_record());
    // The assertion must come first, because the record is dereferenced below.
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(serialize_transcription_record(*record).dump(),
              R"({"id":"a","text":"hello","created_at":5,"audio_file_path":null,"audio_duration":null,)"
              R"("audio_file_size":null,"audio_sample_rate":null,"audio_channels":null,"model":null,"source":null,)"
              R"("language":null,"confidence":null,"tags":null,"is_favorite":false,"transcription_duration":null})");
}

TEST(TranscriptionRecordJson, FullRecordRoundTripsWithShortestDoubles)
{
    // The text is compared with its own output, so it has to be in the writer's form already:
    // fields in order, no spaces, doubles in their shortest spelling. 9007199254740993 is 2^53 +
    // 1, which a double would round to ...992, so it shows that integers do not pass through one.
    // The confidence 1.0 must keep its ".0", and -2147483648 is the lowest 32-bit value.
    auto text = std::string(R"({"id":"x\"y","text":"π, \n","created_at":-1700000000000,"audio_file_path":"/a.wav",)"
                            R"("audio_duration":0.1,"audio_file_size":9007199254740993,"audio_sample_rate":16000,)"
                            R"("audio_channels":-2147483648,"model":"m","source":"s","language":"en","confidence":1.0,)"
                            R"("tags":"t","is_favorite":true,"transcription_duration":1e+20})");
    auto record = read_transcription_arg(Json::parse(text));
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->audio_file_size, 9007199254740993);
    EXPECT_EQ(serialize_transcription_record(*record).dump(), text);
}

TEST(TranscriptionRecordJson, NonFiniteDoublesAreWrittenAsNull)
{
    // JSON has no spelling for NaN or infinity, so null stands in, and a reader cannot tell it
    // from an absent value.
    TranscriptionRecord record;
    record.audio_duration = std::numeric_limits<double>::quiet_NaN();
    record.confidence = std::numeric_limits<double>::infinity();
    record.transcription_duration = -std::numeric_limits<double>::infinity();
    auto json = serialize_transcription_record(record);
    EXPECT_TRUE(json["audio_duration"].is_null());
    EXPECT_TRUE(json["confidence"].is_null());
    EXPECT_TRUE(json["transcription_duration"].is_null());
    EXPECT_EQ(serialize_transcription_stats({ 1, std::nan(""), 2 }).dump(),
              R"({"total_words":1,"total_duration":null,"total_count":2})");
}

// One input for the record reader. The name becomes part of the test's name, so it must be unique
// and made of letters, digits and underscores.
struct ReaderCase {
    char const* name;
    char const* json;
    char const* error; // empty when the value reads
};

class TranscriptionRecordReader : public ::testing::TestWithParam<ReaderCase> { };

TEST_P(TranscriptionRecordReader, ReadsOrNamesTheFault)
{
    auto const& param = GetParam();
    // The parse throws on broken JSON, so a case has to be valid JSON even when it is no valid
    // record.
    auto record = read_transcription_arg(Json::parse(param.json));
    // In the failing cases a record that reads by mistake is compared as the word "read", so the
    // mismatch is reported without asking a good result for its error.
    if (std::string(param.error).empty())
        EXPECT_TRUE(record) << record.error();
    else
        EXPECT_EQ(record ? std::string("read") : record.error(), param.error);
}

// Where several fields are missing, the message names the first in field order: id before text. A
// null is refused for a required field but counts as absent for an optional one. Keys are matched
// with their case, so "ID" and "Text" are extra keys and may hold anything. The array form needs
// exactly 15 elements, nulls included, and has separate messages for too few and too many.
// 4294967296 is 2^32, an integer that does not fit the 32-bit channels.
INSTANTIATE_TEST_SUITE_P(
    Cases, TranscriptionRecordReader,
    ::testing::Values(
        ReaderCase { "without_favorite", R"({"id":"a","text":"b","created_at":1})", "missing field `is_favorite`" },
        ReaderCase { "without_id_and_text", R"({"created_at":1,"is_favorite":true})", "missing field `id`" },
        ReaderCase { "without_created_at", R"({"id":"a","text":"b","is_favorite":true})", "missing field `created_at`" },
        ReaderCase { "null_required_id", R"({"id":null,"text":"b","created_at":1,"is_favorite":true})",
                     "invalid type: null, expected a string" },
        ReaderCase { "fractional_created_at", R"({"id":"a","text":"b","created_at":1.5,"is_favorite":true})",
                     "invalid type: floating point `1.5`, expected i64" },
        ReaderCase { "channels_two_to_the_32",
                     R"({"id":"a","text":"b","created_at":1,"is_favorite":true,"audio_channels":4294967296})",
                     "invalid value: integer `4294967296`, expected i32" },
        ReaderCase { "favorite_as_number", R"({"id":"a","text":"b","created_at":1,"is_favorite":1})",
                     "invalid type: integer `1`, expected a boolean" },
        ReaderCase { "duration_as_text", R"({"id":"a","text":"b","created_at":1,"is_favorite":true,"audio_duration":"3"})",
                     "invalid type: string \"3\", expected f64" },
        ReaderCase { "extra_key_of_any_kind",
                     R"({"id":"a","text":"b","created_at":1,"is_favorite":true,"ID":[1,{"x":null}],"Text":5})", "" },
        ReaderCase { "null_optionals", R"({"id":"a","text":"b","created_at":1,"is_favorite":true,"model":null,"tags":null})",
                     "" },
        ReaderCase { "array_of_fifteen",
                     R"(["a","b",1,null,null,null,null,null,null,null,null,null,null,true,null])", "" },
        ReaderCase { "array_of_three", R"(["a","b",1])",
                     "invalid length 3, expected struct TranscriptionRecord with 15 elements" },
        ReaderCase { "array_of_sixteen",
                     R"(["a","b",1,null,null,null,null,null,null,null,null,null,null,true,null,0])",
                     "invalid length 16, expected fewer elements in array" },
        ReaderCase { "a_string", R"("record")", "invalid type: string \"record\", expected struct TranscriptionRecord" },
        ReaderCase { "null", "null", "invalid type: null, expected struct TranscriptionRecord" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(TranscriptionRecordJson, IntegerDurationReadsAsDouble)
{
    auto json = minimal_record();
    // An integer is accepted for a floating-point field and turned into a double, so it is written
    // back as 3.0 and not as 3.
    json["audio_duration"] = 3;
    auto record = read_transcription_arg(json);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->audio_duration, 3.0);
    EXPECT_EQ(serialize_transcription_record(*record)["audio_duration"].dump(), "3.0");
}

TEST(TranscriptionUpdateJson, ReadsSubsetsArraysAndRejectsOtherValues)
{
    // An object without fields is a valid update that asks for nothing; it is not an error.
    auto empty = read_updates_arg(Json::object());
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // A null is the same as leaving the key out, so this form cannot ask for stored tags to be
    // cleared.
    auto null_tags = read_updates_arg(Json::parse(R"({"tags":null,"other":1})"));
    ASSERT_TRUE(null_tags);
    EXPECT_TRUE(null_tags->empty());
    // The positions are text, is_favorite and tags. An optional element still needs its place,
    // here a null, or the length check below refuses the array.
    auto array = read_updates_arg(Json::parse(R"(["t",true,null])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->text, "t");
    EXPECT_EQ(array->is_favorite, true);
    EXPECT_FALSE(array->tags);
    EXPECT_EQ(read_updates_arg(Json::parse(R"(["t"])")).error(),
              "invalid length 1, expected struct TranscriptionUpdate with 3 elements");
    EXPECT_EQ(read_updates_arg(Json(7)).error(), "invalid type: integer `7`, expected struct TranscriptionUpdate");
    EXPECT_EQ(read_updates_arg(Json::parse(R"({"is_favorite":"yes"})")).error(),
              "invalid type: string \"yes\", expected a boolean");
}

TEST(ResultJson, PageAndExportResultKeepTheirKeyOrder)
{
    // An empty page is written with an empty array, not null, so a caller can loop over it without
    // a check.
    TranscriptionPage page { 7, {} };
    EXPECT_EQ(serialize_transcription_page(page).dump(), R"({"total":7,"transcriptions":[]})");
    // The three outcomes of an export carry the same four keys: done gives the count, cancelled
    // sets its flag, and failed gives the text. Values that do not apply are written as null, not
    // left out.
    EXPECT_EQ(serialize_export_result({ true, 3, std::nullopt, std::nullopt }).dump(),
              R"({"success":true,"count":3,"cancelled":null,"error":null})");
    EXPECT_EQ(serialize_export_result({ false, std::nullopt, true, std::nullopt }).dump(),
              R"({"success":false,"count":null,"cancelled":true,"error":null})");
    EXPECT_EQ(serialize_export_result({ false, std::nullopt, std::nullopt, "No transcriptions to export" }).dump(),
              R"({"success":false,"count":null,"cancelled":null,"error":"No transcriptions to export"})");
}

}
}
