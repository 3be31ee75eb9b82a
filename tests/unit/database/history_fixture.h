/*
 * Lets a test work on the history from two sides: commands run through the program's own
 * connection, while RawDatabase opens a second one on the same file to plant or read rows
 * directly. HistoryTest closes the process-wide database before it opens one in the FakeApp's data
 * folder, and closes it again afterwards, so no test inherits the connection of the one before.
 */
#pragma once

#include "database/database.h"
#include "test_support/dispatch.h"
#include "test_support/fake_app.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

namespace tovi::test {

using Json = nlohmann::ordered_json;

// Empties the process-wide slot, as before the first start.
inline void forget_database() { close_database_for_testing(); }

// A second connection to a file, for looking at what the program stored.
class RawDatabase {
public:
    explicit RawDatabase(std::filesystem::path const& file)
    {
        sqlite3_open_v2(file.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    ~RawDatabase() { sqlite3_close_v2(m_db); }
    // A copy would close the same handle a second time.
    RawDatabase(RawDatabase const&) = delete;

    void exec(std::string const& sql)
    {
        char* error = nullptr;
        // ASSERT_EQ returns from exec only, so the calling test runs on after a failed statement.
        ASSERT_EQ(sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    }

    // Every row's columns as text ("NULL" for null), joined by "|".
    std::vector<std::string> rows(std::string const& sql)
    {
        std::vector<std::string> result;
        sqlite3_stmt* statement = nullptr;
        // A failed prepare leaves the statement null, so the loop is skipped and the result is
        // empty.
        EXPECT_EQ(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sqlite3_errmsg(m_db);
        while (statement && sqlite3_step(statement) == SQLITE_ROW) {
            std::string line;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (column)
                    line += "|";
                // SQLite's text pointer lasts only until the next step, so the bytes are copied
                // into the line here.
                auto const* text = sqlite3_column_text(statement, column);
                line += text ? reinterpret_cast<char const*>(text) : "NULL";
            }
            result.push_back(line);
        }
        sqlite3_finalize(statement);
        return result;
    }

    std::string single(std::string const& sql)
    {
        // No row and a first row with empty text both give "".
        auto all = rows(sql);
        return all.empty() ? "" : all.front();
    }

private:
    sqlite3* m_db { nullptr };
};

// A fresh application data folder with the history opened in it.
class HistoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_database();
        auto opened = init_database(app);
        ASSERT_TRUE(opened) << opened.error();
    }
    void TearDown() override { forget_database(); }

    std::filesystem::path database_file() const { return app.data_dir() / "tovi.db"; }

    static Json record(std::string id, std::string text, std::int64_t created_at, bool favorite = false)
    {
        return Json { { "id", std::move(id) }, { "text", std::move(text) }, { "created_at", created_at },
                      { "is_favorite", favorite } };
    }

    void add(Json transcription)
    {
        auto added = invoke(app, "add_transcription", Json { { "transcription", std::move(transcription) } });
        ASSERT_TRUE(added) << added.error();
    }

    FakeApp app;
};

}
