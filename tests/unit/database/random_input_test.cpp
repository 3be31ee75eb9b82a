// Bounded random-input checks of the record readers and the CSV writer: many generated and
// mutated inputs, each of which must either be rejected with a text or survive a round trip.
#include "database/csv_export.h"
#include "database/records.h"
#include "test_support/csv_reader.h"

#include <gtest/gtest.h>
#include <random>

namespace tovi {
namespace {

// The first three seeds are complete records: the required fields alone, values at the edges of
// their number types, and the array form. The last two have the shape of an update, as object and
// as array.
std::string const SEEDS[] = {
    R"({"id":"a","text":"hello","created_at":5,"is_favorite":false})",
    R"({"id":"x","text":"y","created_at":-9223372036854775808,"audio_file_size":9223372036854775807,)"
    R"("audio_sample_rate":2147483647,"audio_channels":-2147483648,"audio_duration":1e308,"confidence":-0.0,)"
    R"("model":"m","source":null,"language":"en","tags":"","is_favorite":true,"transcription_duration":5e-324})",
    R"(["a","b",1,null,2.5,3,4,5,"m","s","l",0.5,"t",true,0.25])",
    R"({"text":"t","is_favorite":true,"tags":null})",
    R"(["t",false,"x"])",
};

// Makes one to four random edits: erase, insert a JSON fragment, overwrite a byte, or repeat a
// piece of the text itself. The loop stops once the text is empty, since a position is taken
// modulo its size and zero would divide by zero.
std::string mutate(std::string text, std::mt19937& random)
{
    static std::string const pieces[] = { "\"", ",", ":", "{", "}", "[", "]", "null", "true", "1.5", "-", "4294967296",
                                          "\"id\"", "\"is_favorite\"", "\\u00e9", "e", "0" };
    int const edits = 1 + static_cast<int>(random() % 4);
    for (int edit = 0; edit < edits && !text.empty(); ++edit) {
        std::size_t const at = random() % text.size();
        switch (random() % 4) {
        case 0:
            // erase cuts the count off at the end of the text, so a position near the end is fine.
            text.erase(at, 1 + random() % 3);
            break;
        case 1:
            text.insert(at, pieces[random() % std::size(pieces)]);
            break;
        case 2:
            text[at] = static_cast<char>(random() % 128);
            break;
        default:
            // The start lies inside the text, so substr cannot throw; a length of 0 gives an edit
            // that changes nothing.
            text.insert(at, text.substr(random() % text.size(), random() % 8));
        }
    }
    return text;
}

TEST(HistoryRandomInput, ReadersRejectWithATextOrRoundTrip)
{
    // A fixed seed lets a failure be repeated.
    std::mt19937 random(424242);
    int accepted = 0;
    for (int iteration = 0; iteration < 50000; ++iteration) {
        auto text = mutate(SEEDS[random() % std::size(SEEDS)], random);
        // With false as the third argument a text that is no JSON gives a discarded value instead
        // of an exception.
        auto value = Json::parse(text, nullptr, false);
        if (value.is_discarded())
            continue;
        if (auto record = read_transcription_arg(value)) {
            ++accepted;
            // Comparing with == works because parsed JSON cannot yield a NaN, which would differ
            // from itself.
            auto again = read_transcription_arg(serialize_transcription_record(*record));
            ASSERT_TRUE(again) << text << " -> " << again.error();
            EXPECT_EQ(*again, *record) << text;
        } else {
            EXPECT_FALSE(record.error().empty());
        }
        auto update = read_updates_arg(value);
        EXPECT_TRUE(update || !update.error().empty());
    }
    // Without a floor on accepted records the test could pass by rejecting nearly everything.
    EXPECT_GT(accepted, 100);
}


TEST(HistoryRandomInput, CsvOfRandomTextsReadsBackField)
{
    std::mt19937 random(7);
    // Characters are picked by byte, so the last two, which take several bytes, usually arrive in
    // pieces. The export has to pass such bytes through unchanged.
    std::string const alphabet = "ab ,\"\n\r\té€";
    auto random_text = [&] {
        std::string text;
        auto const length = random() % 12;
        for (std::size_t index = 0; index < length; ++index)
            text += alphabet[random() % alphabet.size()];
        return text;
    };
    for (int iteration = 0; iteration < 2000; ++iteration) {
        std::vector<ExportRow> rows;
        auto const count = 1 + random() % 5;
        for (std::size_t index = 0; index < count; ++index) {
            ExportRow row;
            row.id = random_text();
            row.text = random_text();
            // The product stays below 2^32 * 100000, about 4.3e14 milliseconds, well inside 64
            // bits. That is some 13,600 years either way, so years before 0 and after 9999 occur.
            row.created_at = static_cast<std::int64_t>(random()) * static_cast<std::int64_t>(random() % 100000)
                * (random() % 2 ? 1 : -1);
            if (random() % 2)
                row.model = random_text();
            row.is_favorite = static_cast<std::int32_t>(random() % 3);
            rows.push_back(row);
        }
        auto records = test::parse_csv(build_csv(rows));
        // The extra record is the header. Line feeds inside quoted fields must not add to the
        // number.
        ASSERT_EQ(records.size(), rows.size() + 1);
        for (std::size_t index = 0; index < rows.size(); ++index) {
            auto const& fields = records[index + 1];
            ASSERT_EQ(fields.size(), 9u);
            EXPECT_EQ(fields[0], rows[index].id);
            EXPECT_EQ(fields[1], rows[index].text);
            EXPECT_EQ(fields[2], format_timestamp(rows[index].created_at));
            // CSV cannot tell an absent model from an empty one; both read back as "".
            EXPECT_EQ(fields[4], rows[index].model.value_or(""));
            EXPECT_EQ(fields[8], rows[index].is_favorite == 1 ? "Yes" : "No");
        }
    }
}

}
}
