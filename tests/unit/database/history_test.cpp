/*
 * Drives the history commands by name through invoke, from start-up to adding, paging, updating,
 * deleting and statistics, and mostly compares exact JSON or error text. Where a command can't
 * produce the state a test needs, a RawDatabase writes it straight into the file, and it also
 * reads back what a command stored. The HistoryStart tests use no fixture because they need a
 * database that is closed or unreadable. HistoryTest starts with an empty table, and
 * HistoryPageTest adds 150 numbered rows, so that expected ids and totals follow from simple
 * arithmetic.
 */
#include "database/queries.h"
#include "history_fixture.h"

#include <fstream>
#include <stdexcept>
#include <thread>

namespace tovi::test {
namespace {

TEST_F(HistoryTest, FirstStartCreatesTheTableTheAddedColumnAndBothIndexes)
{
    RawDatabase raw(database_file());
    auto stored = raw.single("SELECT sql FROM sqlite_master WHERE name = 'transcriptions'");
    // SQLite keeps the text without "IF NOT EXISTS" and puts the added column in front of
    // the closing parenthesis.
    auto body = CREATE_TRANSCRIPTIONS_TABLE.substr(std::string_view("CREATE TABLE IF NOT EXISTS ").size());
    // This comparison holds only while CREATE_TRANSCRIPTIONS_TABLE starts with exactly that prefix
    // and ends with the parenthesis itself: a semicolon or newline after it would make the cut
    // remove the wrong character.
    EXPECT_EQ(stored, "CREATE TABLE " + std::string(body.substr(0, body.size() - 1)) + ", transcription_duration REAL)");
    // Fourteen columns from the CREATE statement and the added transcription_duration.
    EXPECT_EQ(raw.rows("SELECT name FROM pragma_table_info('transcriptions')").size(), 15u);
    // The name pattern leaves out the index SQLite makes by itself for the unique id, which starts
    // with "sqlite_autoindex_".
    EXPECT_EQ(raw.rows("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'idx_%' ORDER BY name"),
              (std::vector<std::string> { "idx_transcriptions_created_at", "idx_transcriptions_favorite" }));
}

TEST_F(HistoryTest, SecondStartKeepsRowsAndClearsAudioPaths)
{
    add(Json { { "id", "a" }, { "text", "one" }, { "created_at", 1 }, { "is_favorite", false },
               { "audio_file_path", "/tmp/a.wav" } });
    // The path given to add_transcription is already dropped on insert, so the next line has to
    // plant one directly for the restart to clear.
    EXPECT_EQ(RawDatabase(database_file()).single("SELECT audio_file_path FROM transcriptions"), "NULL");
    RawDatabase(database_file()).exec("UPDATE transcriptions SET audio_file_path = '/old/run.wav'");

    // Runs while the first connection is still open: a repeated start must succeed and keep the
    // row.
    auto reopened = init_database(app);
    ASSERT_TRUE(reopened) << reopened.error();
    EXPECT_EQ(RawDatabase(database_file()).single("SELECT id, audio_file_path FROM transcriptions"), "a|NULL");
    EXPECT_EQ(invoke(app, "get_transcription_count").value(), 1);
}

TEST(HistoryStart, FileThatIsNotADatabaseEndsStartUpWithSqliteMessage)
{
    forget_database();
    FakeApp app;
    std::filesystem::create_directories(app.data_dir());
    // SQLite doesn't look at the header until it first reads the file, so the error may come from
    // a later statement and not from opening.
    std::ofstream(app.data_dir() / "tovi.db") << std::string(4096, 'x');
    auto opened = init_database(app);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), "file is not a database");
    // A failed start leaves no usable connection behind; commands answer just as they do before
    // any start.
    EXPECT_EQ(invoke(app, "get_transcription_count").error(), "Database not initialized");
}

TEST(HistoryStart, EveryHistoryCommandAnswersNotInitializedBeforeStart)
{
    forget_database();
    FakeApp app;
    // The arguments are complete and of the right types, so no argument error can take the place
    // of the expected answer.
    Json const record { { "id", "a" }, { "text", "b" }, { "created_at", 1 }, { "is_favorite", false } };
    std::vector<std::pair<std::string, Json>> calls {
        { "add_transcription", { { "transcription", record } } },
        { "get_transcription", { { "id", "a" } } },
        { "get_transcriptions", Json::object() },
        { "update_transcription", { { "id", "a" }, { "updates", Json::object() } } },
        { "delete_transcription", { { "id", "a" } } },
        { "get_transcription_count", Json::object() },
        { "get_transcription_stats", Json::object() },
        { "export_transcriptions_csv", Json::object() },
    };
    for (auto const& [command, args] : calls)
        EXPECT_EQ(invoke(app, command, args).error(), "Database not initialized") << command;
}

TEST_F(HistoryTest, PoisonedLockIsReportedByEveryOperation)
{
    // The poison stays for the rest of the process, so it is shown in a child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary again for this one test, so the child goes
    // through SetUp and poisons a lock in its own process, not the parent's. It exits with 0 only
    // if two commands and a repeated init_database all report the same text. std::_Exit ends it at
    // once, without TearDown or other clean-up touching the poisoned lock.
    EXPECT_EXIT(
        {
            // A failure inside an operation poisons the lock for every later one.
            try {
                (void)with_connection([](sqlite3*) -> framework::VoidResult { throw std::runtime_error("inside"); });
            } catch (std::runtime_error const&) {
            }
            auto const text = std::string("Database lock poisoned: poisoned lock: another task failed inside");
            bool const reported = invoke(app, "get_transcription_count").error() == text
                && invoke(app, "get_transcriptions").error() == text && init_database(app).error() == text;
            std::_Exit(reported ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HistoryTest, AddAnswersTheIdAndGetReturnsTheStoredRecord)
{
    // Three values don't come back as sent: the audio path is stored as null, the whole number 2
    // returns as 2.0 because the duration is a floating-point field, and the unknown key is
    // ignored without an error.
    Json full { { "id", "3f2c" }, { "text", "Hello, world" }, { "created_at", 1'700'000'000'000 },
                { "audio_file_path", "/tmp/x.wav" }, { "audio_duration", 2 }, { "audio_file_size", 64044 },
                { "audio_sample_rate", 16000 }, { "audio_channels", 1 }, { "model", "whisper-tiny-en" },
                { "source", "microphone" }, { "language", "en" }, { "confidence", 0.5 }, { "tags", "x" },
                { "is_favorite", true }, { "transcription_duration", 0.25 }, { "unknown", 1 } };
    auto added = invoke(app, "add_transcription", { { "transcription", full } });
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->dump(), "\"3f2c\"");

    auto fetched = invoke(app, "get_transcription", { { "id", "3f2c" } });
    ASSERT_TRUE(fetched) << fetched.error();
    // The dump is compared as text, so the order of the keys is part of what is checked.
    EXPECT_EQ(fetched->dump(),
              R"({"id":"3f2c","text":"Hello, world","created_at":1700000000000,"audio_file_path":null,"audio_duration":2.0,)"
              R"("audio_file_size":64044,"audio_sample_rate":16000,"audio_channels":1,"model":"whisper-tiny-en",)"
              R"("source":"microphone","language":"en","confidence":0.5,"tags":"x","is_favorite":true,)"
              R"("transcription_duration":0.25})");
    // An id that isn't there is a successful answer of null, not an error.
    EXPECT_TRUE(invoke(app, "get_transcription", { { "id", "missing" } })->is_null());
}

TEST_F(HistoryTest, DuplicateIdFailsWithConstraintMessageAndKeepsTheEntry)
{
    add(record("same", "first", 1));
    auto again = invoke(app, "add_transcription", { { "transcription", record("same", "second", 2) } });
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "UNIQUE constraint failed: transcriptions.id");
    // The failed insert must not replace the text of the row that was there first.
    EXPECT_EQ((*invoke(app, "get_transcription", { { "id", "same" } }))["text"], "first");
}

TEST_F(HistoryTest, StoredValuesOutsideTheRecordFailTheRead)
{
    add(record("a", "one", 1));
    RawDatabase raw(database_file());
    raw.exec("UPDATE transcriptions SET is_favorite = 2");
    // The flag is read as zero or not zero, so 2 counts as true and isn't an error.
    EXPECT_EQ((*invoke(app, "get_transcription", { { "id", "a" } }))["is_favorite"], true);

    // 4294967296 is 2 to the power of 32, one more than 32 bits can hold. SQLite stores it without
    // complaint, so the range is checked on reading. The index in the message counts columns from
    // zero: id is 0 and audio_channels is 7.
    raw.exec("UPDATE transcriptions SET audio_channels = 4294967296");
    EXPECT_EQ(invoke(app, "get_transcription", { { "id", "a" } }).error(),
              "Integer 4294967296 out of range at index 7, name: audio_channels");
    // Each step first repairs the column broken before it, or the earlier error would be reported
    // again. SQLite keeps 1.5 as a real number even in an integer column, as it can't be converted
    // without loss.
    raw.exec("UPDATE transcriptions SET audio_channels = NULL, created_at = 1.5");
    EXPECT_EQ(invoke(app, "get_transcriptions").error(), "Invalid column type Real at index: 2, name: created_at");
    // The byte ff never occurs in valid UTF-8, and the cast stores it as text unchecked.
    raw.exec("UPDATE transcriptions SET created_at = 1, text = CAST(x'ff' AS TEXT)");
    EXPECT_NE(invoke(app, "get_transcriptions").error().find("invalid utf-8"), std::string::npos);
}

class HistoryPageTest : public HistoryTest {
protected:
    void SetUp() override
    {
        // The base class has to open the database first, since that creates the table filled
        // below.
        HistoryTest::SetUp();
        // created_at 1..150; every tenth a favourite; texts carry their number.
        RawDatabase raw(database_file());
        // One transaction spares a separate commit for each of the 150 inserts.
        raw.exec("BEGIN");
        // The duration runs against created_at: id1 gets 150 and id150 gets 1, so sorting upwards
        // by one gives the reverse of sorting upwards by the other. Index 10, for example, becomes
        // id10 with "Entry 10 text", duration 141 and the favourite flag set.
        for (int index = 1; index <= 150; ++index) {
            raw.exec(fmt::format("INSERT INTO transcriptions (id, text, created_at, audio_duration, is_favorite) "
                                 "VALUES ('id{}', 'Entry {} text', {}, {}, {})",
                                 index, index, index, 151 - index, index % 10 == 0 ? 1 : 0));
        }
        raw.exec("COMMIT");
    }

    Json page(Json args = Json::object())
    {
        auto result = invoke(app, "get_transcriptions", std::move(args));
        // EXPECT_TRUE is used because ASSERT_TRUE can't stand in a function that returns a value;
        // a failed command gives a null Json.
        EXPECT_TRUE(result) << result.error();
        return result ? *result : Json();
    }

    static std::vector<std::string> ids(Json const& page)
    {
        std::vector<std::string> list;
        for (auto const& record : page["transcriptions"])
            list.push_back(record["id"]);
        return list;
    }
};

TEST_F(HistoryPageTest, NoArgumentsGiveTheNewestHundred)
{
    auto first = page();
    // The total counts every matching row, not just those on the page.
    EXPECT_EQ(first["total"], 150);
    auto list = ids(first);
    ASSERT_EQ(list.size(), 100u);
    EXPECT_EQ(list.front(), "id150");
    EXPECT_EQ(list.back(), "id51");
    // An explicit null means the same as leaving the argument out.
    EXPECT_EQ(ids(page({ { "favorite", nullptr }, { "query", nullptr } })), list);
}

TEST_F(HistoryPageTest, PagingWithNegativeLimitAndLargeOffset)
{
    // Newest first, the offset skips id150, id149 and id148.
    EXPECT_EQ(ids(page({ { "limit", 2 }, { "offset", 3 } })), (std::vector<std::string> { "id147", "id146" }));
    // A negative limit means no limit, so the rows left after the offset come back: 150 - 140 =
    // 10.
    auto rest = page({ { "limit", -1 }, { "offset", 140 } });
    EXPECT_EQ(rest["transcriptions"].size(), 10u);
    auto beyond = page({ { "offset", 1000 } });
    EXPECT_EQ(beyond["total"], 150);
    EXPECT_TRUE(beyond["transcriptions"].empty());
    // A negative offset counts as zero.
    EXPECT_EQ(page({ { "limit", 5 }, { "offset", -3 } })["transcriptions"][0]["id"], "id150");
}

TEST_F(HistoryPageTest, SearchTreatsPercentAndUnderscoreAsWildcards)
{
    auto fifty = page({ { "query", "50%" }, { "limit", -1 } });
    // "5" then "0" anywhere later: 50, 150, and every 105, 115 … do not match, 5x0 none.
    EXPECT_EQ(ids(fifty), (std::vector<std::string> { "id150", "id50" }));
    // The underscore stands for exactly one character and the space after it must match too, so
    // entries 10 to 19 are found. Entry 1 fails because a "t" follows its space, and entry 100
    // because it has one digit too many.
    auto underscore = page({ { "query", "Entry 1_ " }, { "limit", -1 } });
    EXPECT_EQ(underscore["total"], 10);
    // Case is ignored, and the space before the 7 keeps out 17, 27 and the like.
    EXPECT_EQ(page({ { "query", "ENTRY 7 TEXT" } })["total"], 1);
    EXPECT_EQ(page({ { "query", "" } })["total"], 150);
    // The quote is looked for as ordinary text, which no entry contains. Read as SQL, the
    // condition would match all 150.
    EXPECT_EQ(page({ { "query", "' OR 1=1 --" } })["total"], 0);
}

TEST_F(HistoryPageTest, SortRulesAndFavourites)
{
    // id150 has the shortest duration, 1.
    EXPECT_EQ(ids(page({ { "sortBy", "audio_duration" }, { "sortOrder", "asc" }, { "limit", 1 } })),
              std::vector<std::string> { "id150" });
    // Upper-case ASC also sorts upwards: id1 comes first by text and by created_at alike, where a
    // downward sort would start with id99 or id150.
    EXPECT_EQ(ids(page({ { "sortBy", "Text" }, { "sortOrder", "ASC" }, { "limit", 1 } })),
              std::vector<std::string> { "id1" });
    // An order that isn't recognised sorts downwards. Text compares character by character, so
    // "Entry 99" ranks above "Entry 150".
    EXPECT_EQ(ids(page({ { "sortBy", "text" }, { "sortOrder", "up" }, { "limit", 1 } })),
              std::vector<std::string> { "id99" });
    // Both filters apply together. Every tenth entry is a favourite, and these are the same 15
    // whose number ends in 0.
    auto favourites = page({ { "favorite", true }, { "query", "0 text" } });
    EXPECT_EQ(favourites["total"], 15);
    EXPECT_EQ(ids(favourites).front(), "id150");
    // False switches the filter off; it doesn't select the 135 entries that aren't favourites.
    EXPECT_EQ(page({ { "favorite", false } })["total"], 150);
}

TEST_F(HistoryPageTest, ArgumentErrorsNameTheKeyAndRunNoQuery)
{
    EXPECT_EQ(invoke(app, "get_transcriptions", { { "limit", "10" } }).error(),
              "invalid args `limit` for command `get_transcriptions`: invalid type: string \"10\", expected i32");
    // The type is right but the number doesn't fit 32 bits, which gives "invalid value" where a
    // wrong type gives "invalid type".
    EXPECT_EQ(invoke(app, "get_transcriptions", { { "offset", 4294967296 } }).error(),
              "invalid args `offset` for command `get_transcriptions`: invalid value: integer `4294967296`, expected i32");
    EXPECT_EQ(invoke(app, "get_transcriptions", { { "favorite", 1 } }).error(),
              "invalid args `favorite` for command `get_transcriptions`: invalid type: integer `1`, expected a boolean");
    EXPECT_EQ(invoke(app, "get_transcription", Json::object()).error(),
              "invalid args `id` for command `get_transcription`: command get_transcription missing required key id");
    // created_at is missing as well, but only the first missing field is named.
    EXPECT_EQ(invoke(app, "add_transcription", { { "transcription", { { "id", "z" } } } }).error(),
              "invalid args `transcription` for command `add_transcription`: missing field `text`");
    // The key itself is required, although an empty object is accepted as its value.
    EXPECT_EQ(invoke(app, "update_transcription", { { "id", "id1" } }).error(),
              "invalid args `updates` for command `update_transcription`: command update_transcription missing required "
              "key updates");
    EXPECT_EQ(invoke(app, "delete_transcription", { { "id", 5 } }).error(),
              "invalid args `id` for command `delete_transcription`: invalid type: integer `5`, expected a string");
}

TEST_F(HistoryPageTest, UpdateAndDeleteAnswers)
{
    // With nothing to change the answer is false, even though id1 exists; an unknown id gives the
    // same answer.
    EXPECT_EQ(invoke(app, "update_transcription", { { "id", "id1" }, { "updates", Json::object() } }).value(), false);
    EXPECT_EQ(invoke(app, "update_transcription", { { "id", "nope" }, { "updates", { { "tags", "x" } } } }).value(), false);
    EXPECT_EQ(invoke(app, "update_transcription",
                     { { "id", "id1" }, { "updates", { { "text", "new" }, { "is_favorite", true }, { "tags", "t" } } } })
                  .value(),
              true);
    EXPECT_EQ(RawDatabase(database_file()).single("SELECT text, is_favorite, tags FROM transcriptions WHERE id = 'id1'"),
              "new|1|t");
    EXPECT_EQ(invoke(app, "delete_transcription", { { "id", "id1" } }).value(), true);
    // Deleting is no error when the row is already gone; the answer just turns false.
    EXPECT_EQ(invoke(app, "delete_transcription", { { "id", "id1" } }).value(), false);
    EXPECT_EQ(invoke(app, "get_transcription_count").value(), 149);
}

TEST_F(HistoryTest, StatsOnEmptyAndFilledTables)
{
    // Sums over no rows must come out as zero, not null, and the duration stays a floating-point
    // number.
    EXPECT_EQ(invoke(app, "get_transcription_stats")->dump(), R"({"total_words":0,"total_duration":0.0,"total_count":0})");
    RawDatabase raw(database_file());
    // The missing duration of c is left out of the sum, 1.5 + 2 = 3.5, but its row still counts
    // towards total_count.
    raw.exec("INSERT INTO transcriptions (id, text, created_at, audio_duration) VALUES "
             "('a', 'one two  three', 1, 1.5), ('b', '', 2, 2), ('c', 'word', 3, NULL)");
    // Two spaces count as two separators: 4 + 0 + 1.
    EXPECT_EQ(invoke(app, "get_transcription_stats")->dump(), R"({"total_words":5,"total_duration":3.5,"total_count":3})");
}

TEST_F(HistoryTest, ConcurrentCommandsAreSerialised)
{
    std::vector<std::thread> threads;
    // Reads are mixed with the writes to make the threads compete for the connection. Thread and
    // index together make every id unique, so no insert can fail as a duplicate and 8 times 25
    // rows must be there at the end.
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([this, thread] {
            for (int index = 0; index < 25; ++index) {
                auto id = fmt::format("t{}-{}", thread, index);
                EXPECT_TRUE(invoke(app, "add_transcription", { { "transcription", record(id, "x y", index) } }));
                EXPECT_TRUE(invoke(app, "get_transcriptions", { { "limit", 5 } }));
            }
        });
    }
    // All threads must have ended before the count is taken, and destroying a std::thread that
    // wasn't joined would end the process.
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(invoke(app, "get_transcription_count").value(), 200);
}

}
}
