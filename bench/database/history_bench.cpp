// Times the history operations on 100,000 generated entries against the sqlite3 shell
// running the same statements on the same file, and the insert command through the
// dispatcher against a bare prepared insert. Prints each pair and their ratio.
#include "database/database.h"
#include "database/database_commands.h"
#include "database/queries.h"
#include "lib/commands.h"
#include "short_mode.h"
#include "test_support/dispatch.h"
#include "test_support/fake_app.h"

#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <random>
#include <sqlite3.h>

namespace {

using namespace tovi;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Sets how many rows are generated and timed against. The row label in main spells out 1,000 and
// 100,000 by hand, so change both together.
int const ENTRY_COUNT = bench::short_mode() ? 1'000 : 100'000;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Fills the transcriptions table over a connection of its own. The table must already exist, so
// main calls this only after init_database has succeeded.
void generate(std::filesystem::path const& file)
{
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    // One transaction around all the inserts. Without it SQLite would commit after every row, and
    // generating 100,000 of them would take far longer.
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, std::string(INSERT_TRANSCRIPTION).c_str(), -1, &insert, nullptr);
    // The fixed seed gives the same rows on every run, so figures from different runs compare. An
    // extra draw anywhere in the loop shifts all values after it.
    std::mt19937 random(1);
    char const* words[] = { "alpha", "beta", "meeting", "notes", "call", "review", "50", "plan", "draft", "idea" };
    for (int index = 0; index < ENTRY_COUNT; ++index) {
        std::string text;
        // The limit is drawn again before every word. The first five words always pass and word 34
        // is the last possible, so texts have 5 to 34 words, with the shorter ones more frequent.
        for (int word = 0; word < 5 + static_cast<int>(random() % 30); ++word)
            text += std::string(word ? " " : "") + words[random() % 10];
        auto id = fmt::format("{:08x}-entry-{}", random(), index);
        // SQLITE_TRANSIENT makes SQLite copy the text, as id and text are rebuilt for each row.
        // The literals bound below outlive the statement and need no copy.
        sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, text.c_str(), -1, SQLITE_TRANSIENT);
        // Entries lie 1,000 apart, so no two share a created_at and ORDER BY created_at DESC has a
        // single answer: the last row inserted comes first.
        sqlite3_bind_int64(insert, 3, 1'700'000'000'000LL + index * 1000LL);
        sqlite3_bind_null(insert, 4);
        sqlite3_bind_double(insert, 5, (random() % 60000) / 1000.0);
        sqlite3_bind_int64(insert, 6, 64044);
        sqlite3_bind_int(insert, 7, 16000);
        sqlite3_bind_int(insert, 8, 1);
        sqlite3_bind_text(insert, 9, "whisper-tiny-en", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 10, "microphone", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 11, "en", -1, SQLITE_STATIC);
        sqlite3_bind_double(insert, 12, 0.9);
        sqlite3_bind_null(insert, 13);
        // About one row in twenty is a favourite, some 5,000 of 100,000, which leaves the
        // favourites page well over its limit of 100.
        sqlite3_bind_int(insert, 14, random() % 20 == 0 ? 1 : 0);
        sqlite3_bind_double(insert, 15, 0.4);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    // The statement has to be finalized before the close, since sqlite3_close refuses a connection
    // that still has one.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

// Seconds per run of `script` in the sqlite3 shell, its start-up subtracted.
double shell_seconds(std::filesystem::path const& file, std::string const& statements, int repeat,
                     std::filesystem::path const& folder)
{
    auto run = [&](std::string const& body) {
        auto script = folder / "bench.sql";
        // Discarding the output keeps the terminal out of the timing. The temporary stream closes
        // at the end of this statement, so the script is complete on disk before the shell reads
        // it.
        std::ofstream(script) << ".output /dev/null\n" << body;
        auto command = fmt::format("sqlite3 '{}' < '{}'", file.string(), script.string());
        auto start = Clock::now();
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "sqlite3 failed\n");
        return seconds_since(start);
    };
    std::string body;
    for (int index = 0; index < repeat; ++index)
        body += statements + ";\n";
    // An empty script costs the process start alone. With 5 ms for it and 505 ms for 50 repeats,
    // the result is (505 - 5) / 50 = 10 ms a run.
    double const empty = run("");
    return (run(body) - empty) / repeat;
}

// Returns the mean of `repeat` timed calls. The operation runs repeat + 1 times in all, which
// matters when it writes: 200 timed inserts add 201 rows.
template<typename F>
double ours_seconds(int repeat, F operation)
{
    operation(); // warm the page cache and the statement path once
    auto start = Clock::now();
    for (int index = 0; index < repeat; ++index)
        operation();
    return seconds_since(start) / repeat;
}

// Takes both times in seconds and prints milliseconds. 0.002 against 0.001 prints 2.000, 1.000 and
// a ratio of 2.00; above 1 the program is slower than the reference.
void print(std::string_view name, double ours, double reference)
{
    std::printf("%-44s ours %9.3f ms   sqlite3 %9.3f ms   ratio %5.2f\n", std::string(name).c_str(), ours * 1e3,
                reference * 1e3, ours / reference);
}

// Calls the handler directly, so the dispatcher's share is left out of the read figures.
framework::CommandResult call(framework::AppHandle& app, framework::CommandHandler handler, std::string_view name,
                              Json const& args)
{
    framework::CommandArgs command(name, args, "main", app);
    return handler(command);
}

}

int main()
{
    test::FakeApp app;
    auto const file = app.data_dir() / "tovi.db";
    std::filesystem::create_directories(app.data_dir());
    if (auto opened = init_database(app); !opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    auto start = Clock::now();
    generate(file);
    std::printf("generated %d entries in %.2f s (%s)\n", ENTRY_COUNT, seconds_since(start), file.c_str());

    // One read measured two ways: `args` goes to the command, `shell` holds the SQL for the
    // reference, and both run `repeat` times. A change to one of the two needs the matching change
    // in the other.
    struct Case {
        std::string name;
        Json args;
        std::string shell;
        int repeat;
    };
    auto const head = std::string(RECORD_SELECT_HEAD);
    // Each shell text is a count followed by the newest 100 rows. The last statement has no
    // semicolon because shell_seconds appends it.
    std::vector<Case> pages {
        { "get_transcriptions: first page", Json::object(),
          "SELECT COUNT(*) FROM transcriptions ;\n" + head
              + "FROM transcriptions \n             ORDER BY created_at DESC\n             LIMIT 100 OFFSET 0",
          bench::rounds(50) },
        { "get_transcriptions: search \"meeting notes\"", { { "query", "meeting notes" } },
          "SELECT COUNT(*) FROM transcriptions WHERE text LIKE '%meeting notes%';\n" + head
              + "FROM transcriptions WHERE text LIKE '%meeting notes%'\n             ORDER BY created_at DESC\n"
                "             LIMIT 100 OFFSET 0",
          bench::rounds(10) },
        { "get_transcriptions: favourites only", { { "favorite", true } },
          "SELECT COUNT(*) FROM transcriptions WHERE is_favorite = 1;\n" + head
              + "FROM transcriptions WHERE is_favorite = 1\n             ORDER BY created_at DESC\n"
                "             LIMIT 100 OFFSET 0",
          bench::rounds(20) },
    };
    for (auto const& page : pages) {
        double const ours = ours_seconds(page.repeat, [&] { (void)call(app, get_transcriptions, "get_transcriptions", page.args); });
        print(page.name, ours, shell_seconds(file, page.shell, page.repeat, app.root()));
    }

    int const stats_repeat = bench::rounds(10);
    double const stats = ours_seconds(stats_repeat, [&] { (void)call(app, get_transcription_stats, "get_transcription_stats", Json::object()); });
    print("get_transcription_stats", stats,
          shell_seconds(file, fmt::format("{};\n{};\n{}", COUNT_TRANSCRIPTIONS, SUM_AUDIO_DURATION, SUM_WORDS), stats_repeat,
                        app.root()));

    int const rows_repeat = bench::rounds(3);
    // db_export_rows takes no app or path, so it depends on the init_database call above.
    double const rows = ours_seconds(rows_repeat, [&] { (void)db_export_rows(); });
    print(bench::short_mode() ? "export row read (1,000 rows)" : "export row read (100,000 rows)", rows,
          shell_seconds(file, std::string(EXPORT_ROWS), rows_repeat, app.root()));


    // Inserts: each one its own transaction, as the command does it.
    int const inserts = bench::rounds(200);
    // Shared by both insert loops and never reset, so every id is new, warm-up calls included.
    int counter = 0;
    double const through_dispatcher = ours_seconds(inserts, [&] {
        auto id = fmt::format("dispatch-{}", counter++);
        (void)test::invoke(app, "add_transcription",
                       { { "transcription", { { "id", id }, { "text", "benchmark entry" }, { "created_at", counter },
                                              { "is_favorite", false }, { "model", "whisper-tiny-en" } } } });
    });
    sqlite3* bare = nullptr;
    sqlite3_open(file.c_str(), &bare);
    // Waits up to five seconds for a lock held by another connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(bare, 5000);
    // Preparing and finalizing are inside the timed part, and with no BEGIN each step commits by
    // itself.
    double const bare_insert = ours_seconds(inserts, [&] {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(bare, std::string(INSERT_TRANSCRIPTION).c_str(), -1, &statement, nullptr);
        auto id = fmt::format("bare-{}", counter++);
        sqlite3_bind_text(statement, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, "benchmark entry", -1, SQLITE_STATIC);
        sqlite3_bind_int64(statement, 3, counter);
        // Only parameters 1, 2, 3, 9 and 14 are bound here; SQLite treats the others as NULL.
        sqlite3_bind_int(statement, 14, 0);
        sqlite3_bind_text(statement, 9, "whisper-tiny-en", -1, SQLITE_STATIC);
        sqlite3_step(statement);
        sqlite3_finalize(statement);
    });
    sqlite3_close(bare);
    std::printf("%-44s ours %9.3f ms   bare    %9.3f ms   ratio %5.2f\n", "add_transcription via dispatcher",
                through_dispatcher * 1e3, bare_insert * 1e3, through_dispatcher / bare_insert);
    return 0;
}
