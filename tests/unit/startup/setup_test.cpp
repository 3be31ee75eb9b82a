/*
 * Runs the start-up hook against a fake application and checks what it leaves behind: the log
 * line, the database, the tray, the order of window operations and the errors that end it early. A
 * test first prepares the settings file, windows, monitor or planned failures, and then calls
 * run_setup, because the hook acts on that state during the call. Log text is read back from the
 * file afterwards.
 */
#include "lib/setup.h"

#include "framework/log.h"
#include "test_support/fake_app.h"
#include "tray/tray.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

using namespace tovi;

namespace {

// Accepts and drops whatever it is given, so tray updates cannot cause a failure here.
class NullTray : public framework::TrayIcon {
public:
    framework::VoidResult set_tooltip(std::string_view) override { return {}; }
    framework::VoidResult set_icon(framework::RgbaImage const&) override { return {}; }
};

// The start-up hook over a FakeApp: a real database and settings file in its temporary
// folders, a tray that only counts how often it was built, and the log in a file.
class SetupTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Two by two pixels at four bytes each make the 16 bytes.
        app.app_context.default_window_icon = framework::RgbaImage { 2, 2, std::vector<std::uint8_t>(16, 0xff) };
        app.app_context.package_info.version = { 4, 7, 74 };
        auto opened = framework::open_log_file(log_file);
        ASSERT_TRUE(opened) << opened.error();
        // A file stream does not create folders, so this one must exist before a test writes its
        // settings.
        std::filesystem::create_directories(app.data_dir());
    }
    void TearDown() override { framework::close_log_file(); }

    framework::VoidResult run_setup()
    {
        // The builder captures the fixture, so it must not be called once the test has ended.
        app.app_context.services.tray_builder = [this](framework::AppHandle&, framework::TrayIconOptions) {
            ++trays_built;
            return std::expected<std::unique_ptr<framework::TrayIcon>, std::string>(std::make_unique<NullTray>());
        };
        return setup_app(app);
    }

    void write_settings(std::string const& text)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // the hook reads the file.
        std::ofstream(app.data_dir() / "settings.json") << text;
    }

    void show_record_button_in_settings()
    {
        write_settings(R"({"accentColor":"#6366f1","allowAnalytics":true,"allowSounds":true,"allowAutoUpdate":true,
            "allowNotifications":true,"notificationType":"system","showDockIcon":true,"showTrayIcon":true,
            "showRecordButton":true,"startMinimized":false,"quitOnWindowClose":false,"theme":"system",
            "liveTranscriptionEnabled":false})");
    }

    std::string log_text()
    {
        std::ifstream file(log_file);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    test::FakeApp app;
    // Built from app, so it has to stay declared after it.
    std::filesystem::path log_file = app.root() / "logs" / "tovi.log";
    int trays_built { 0 };
};

}

TEST_F(SetupTest, runs_the_steps_in_order_with_default_settings)
{
    ASSERT_TRUE(run_setup());
    auto log = log_text();
    // The line is matched in two pieces, which leaves the text between "linux " and " (x86_64)"
    // open.
    EXPECT_NE(log.find("[tovi_desktop_lib][INFO] [startup] Tovi 4.7.74 on linux "), std::string::npos) << log;
    EXPECT_NE(log.find(" (x86_64); microphone=not-applicable accessibility=not-applicable\n"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::exists(app.data_dir() / "tovi.db"));
    EXPECT_EQ(trays_built, 1);
    EXPECT_TRUE(app.state().get<TrayState>());
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:set_icon" }));
    EXPECT_FALSE(app.windows["record-button"].visible);
}

TEST_F(SetupTest, a_database_that_cannot_be_opened_stops_before_the_tray)
{
    // A folder stands where the database file belongs, so it cannot be opened as a file.
    std::filesystem::create_directories(app.data_dir() / "tovi.db" / "blocker");
    auto result = run_setup();
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    EXPECT_EQ(trays_built, 0);
    EXPECT_TRUE(app.operations.empty());
    EXPECT_NE(log_text().find("[startup] Tovi 4.7.74"), std::string::npos) << "the line is written first";
}

TEST_F(SetupTest, unreadable_settings_fall_back_to_defaults_silently)
{
    write_settings("{ not json");
    ASSERT_TRUE(run_setup());
    EXPECT_FALSE(app.windows["record-button"].visible);
    auto log = log_text();
    // One newline means the log holds the start-up line alone, so the fallback wrote nothing.
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
}

TEST_F(SetupTest, show_record_button_places_and_shows_the_button)
{
    show_record_button_in_settings();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:set_icon", "record-button:set_position", "record-button:show" }));
    EXPECT_DOUBLE_EQ(app.windows["record-button"].position->x, 910);
    EXPECT_DOUBLE_EQ(app.windows["record-button"].position->y, 900);
}

TEST_F(SetupTest, show_record_button_without_a_primary_monitor_shows_in_place)
{
    show_record_button_in_settings();
    // With no monitor there is nothing to place the button against: the move is skipped, but the
    // show still happens.
    app.monitor.reset();
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:set_icon", "record-button:show" }));
}

TEST_F(SetupTest, show_record_button_without_its_window_succeeds)
{
    show_record_button_in_settings();
    app.windows.erase("record-button");
    ASSERT_TRUE(run_setup());
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:set_icon" }));
}

TEST_F(SetupTest, a_failed_move_or_show_stops_start_up_but_a_failed_icon_does_not)
{
    show_record_button_in_settings();
    // Both failures are planned together. The result carries the move's error, which proves that
    // the run went past the refused icon; the show that follows a move is never reached.
    app.failing["main:set_icon"] = "icon refused";
    app.failing["record-button:set_position"] = "move refused";
    EXPECT_EQ(run_setup(), framework::VoidResult(std::unexpected(std::string("move refused"))));
    EXPECT_FALSE(app.windows["record-button"].visible);
}

TEST_F(SetupTest, a_failed_show_stops_start_up)
{
    show_record_button_in_settings();
    app.failing["record-button:show"] = "show refused";
    EXPECT_EQ(run_setup(), framework::VoidResult(std::unexpected(std::string("show refused"))));
}

TEST_F(SetupTest, no_application_icon_stops_at_the_tray)
{
    // A missing icon ends start-up, unlike one that the main window refuses.
    app.app_context.default_window_icon.reset();
    EXPECT_EQ(run_setup(), framework::VoidResult(std::unexpected(std::string("App icon not found"))));
}
