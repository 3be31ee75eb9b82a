/*
 * Runs the CSV export command against a history database with the save dialog replaced by a
 * prepared answer. A test sets `answer`, invokes the command, then compares its JSON or error
 * text, the recorded dialog options or the bytes of the written file. The last test skips the
 * command and goes from the stored rows straight to the CSV line.
 */
#include "database/csv_export.h"
#include "database/queries.h"
#include "framework/dialog.h"
#include "history_fixture.h"

#include <fstream>
#include <sstream>

namespace tovi::test {
namespace {

std::string read_file(std::filesystem::path const& path)
{
    // Binary mode, so that carriage returns and line feeds are compared as written.
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The save dialog replaced by a scripted answer; the options it was shown with are kept.
class ExportTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        // The lambda reads `answer` when the dialog is shown, so tests can set it after SetUp and
        // change it between calls.
        app.app_context.services.save_dialog = [this](framework::SaveDialogOptions const& options) {
            shown.push_back(options);
            return answer;
        };
    }

    framework::SaveDialogResult answer;
    std::vector<framework::SaveDialogOptions> shown;
};

TEST_F(ExportTest, EmptyHistoryAnswersAtOnceWithoutDialog)
{
    auto result = invoke(app, "export_transcriptions_csv");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump(), R"({"success":false,"count":null,"cancelled":null,"error":"No transcriptions to export"})");
    EXPECT_TRUE(shown.empty());
}

TEST_F(ExportTest, WritesEveryRowNewestFirst)
{
    RawDatabase raw(database_file());
    // created_at is in milliseconds, so 5 prints the same second as 0 yet sorts as newer. The
    // exact tie 0.125 prints as 0.12. The text with a comma, quotes and a line feed gets quoted,
    // while a lone carriage return does not cause quoting.
    raw.exec("INSERT INTO transcriptions (id, text, created_at, audio_duration, model, source, language, confidence, "
             "is_favorite) VALUES "
             "('old', 'a, \"quoted\"\nline', 0, 3, 'whisper-tiny-en', 'microphone', 'en', 0.125, 1),"
             "('new', 'cr\r only', 1700000000000, NULL, NULL, NULL, NULL, NULL, 0),"
             "('two', 'x', 5, 12.5, NULL, NULL, NULL, NULL, 2)");
    auto target = app.root() / "out.csv";
    std::ofstream(target) << "previous contents that are longer than the export";
    answer = std::optional<framework::SaveLocation>(framework::SaveLocation { target, "file://" + target.string() });

    auto result = invoke(app, "export_transcriptions_csv");
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->dump(), R"({"success":true,"count":3,"cancelled":null,"error":null})");
    EXPECT_EQ(read_file(target), "ID,Text,Date Created,Duration (seconds),Model,Source,Language,Confidence,Favorite\n"
                                 "new,cr\r only,2023-11-14 22:13:20,,,,,,No\n"
                                 "two,x,1970-01-01 00:00:00,12.50,,,,,No\n"
                                 "old,\"a, \"\"quoted\"\"\nline\",1970-01-01 00:00:00,3.00,whisper-tiny-en,microphone,en,0.12,Yes\n");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Export Transcription History");
    EXPECT_TRUE(shown[0].file_name.starts_with("tovi-transcriptions-"));
}

TEST_F(ExportTest, CancelNonPathAndWriteFailure)
{
    add(record("a", "b", 1));
    // An empty optional is a cancelled dialog and gives a normal answer with `cancelled` set. The
    // unexpected value further down is a dialog that failed, and its text becomes the command's
    // error.
    answer = std::optional<framework::SaveLocation> {};
    EXPECT_EQ(invoke(app, "export_transcriptions_csv")->dump(),
              R"({"success":false,"count":null,"cancelled":true,"error":null})");

    answer = std::optional<framework::SaveLocation>(framework::SaveLocation { std::nullopt, "sftp://host/file.csv" });
    EXPECT_EQ(invoke(app, "export_transcriptions_csv").error(), "Invalid file path selected");

    answer = std::optional<framework::SaveLocation>(framework::SaveLocation { app.root() / "missing" / "x.csv", "" });
    EXPECT_EQ(invoke(app, "export_transcriptions_csv").error(), "Failed to write CSV: No such file or directory");

    answer = std::unexpected(std::string("dialogs are not available: no display"));
    EXPECT_EQ(invoke(app, "export_transcriptions_csv").error(), "dialogs are not available: no display");
}

TEST_F(ExportTest, StoredFavoriteOfTwoIsNotYes)
{
    add(record("a", "b", 1, true));
    // The favorite mark stays an integer up to the CSV line. Read as a bool, 2 would count as true
    // and print Yes.
    RawDatabase(database_file()).exec("INSERT INTO transcriptions (id, text, created_at, is_favorite) VALUES ('c', 'd', 0, 2)");
    auto rows = db_export_rows();
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].is_favorite, 1);
    EXPECT_EQ((*rows)[1].is_favorite, 2);
    EXPECT_TRUE(csv_row((*rows)[1]).ends_with(",No\n"));
}

}
}
