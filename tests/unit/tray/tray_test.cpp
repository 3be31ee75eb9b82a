/*
 * Tests for the tray icon: how setup_tray builds it, how update_tray_icon and reset_tray_set_by
 * change it, and what its menu and click callbacks do to the main window. The fixture replaces the
 * application's tray builder, runs setup_tray and keeps the options it was given, so a test can
 * call the callbacks directly. The tray handed back writes tooltips and icons into a TrayRecord
 * shared with the fixture. Tests outside the fixture cover setups that end without a tray, and the
 * last one checks single pixels of the drawn disc.
 */
#include "tray/tray.h"
#include "tray/tray_commands.h"

#include "test_support/fake_app.h"

#include <gtest/gtest.h>

using namespace tovi;
using framework::RgbaImage;

namespace {

// While failing_tooltip or failing_icon holds text, the matching call returns that text as its
// error and records nothing, so the vectors list the accepted calls in order.
struct TrayRecord {
    std::vector<std::string> tooltips;
    std::vector<RgbaImage> icons;
    std::optional<std::string> failing_tooltip;
    std::optional<std::string> failing_icon;
};

class TrayDouble : public framework::TrayIcon {
public:
    // The record is shared because the tray itself is handed over to setup_tray, while the test
    // still has to read the calls and switch failures on and off.
    explicit TrayDouble(std::shared_ptr<TrayRecord> record)
        : m_record(std::move(record))
    {
    }
    framework::VoidResult set_tooltip(std::string_view tooltip) override
    {
        if (m_record->failing_tooltip)
            return std::unexpected(*m_record->failing_tooltip);
        m_record->tooltips.emplace_back(tooltip);
        return {};
    }
    framework::VoidResult set_icon(RgbaImage const& icon) override
    {
        if (m_record->failing_icon)
            return std::unexpected(*m_record->failing_icon);
        m_record->icons.push_back(icon);
        return {};
    }

private:
    std::shared_ptr<TrayRecord> m_record;
};

// Each of the 32 * 32 * 4 = 4096 bytes is 0x7f, so a pixel's red is 127 here and can't be mistaken
// for a tinted disc's 239 or 234.
RgbaImage app_icon()
{
    RgbaImage icon { 32, 32, std::vector<std::uint8_t>(32 * 32 * 4, 0x7f) };
    return icon;
}

class TrayTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The icon and the builder must both be in place before setup_tray runs, since setup stops
        // when there is no application icon.
        app.app_context.default_window_icon = app_icon();
        app.app_context.services.tray_builder = [this](framework::AppHandle&, framework::TrayIconOptions given) {
            options = std::move(given);
            return std::expected<std::unique_ptr<framework::TrayIcon>, std::string>(std::make_unique<TrayDouble>(record));
        };
        auto built = setup_tray(app);
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on
        // options being filled in.
        ASSERT_TRUE(built) << built.error();
    }

    framework::CommandResult update(nlohmann::ordered_json args)
    {
        // The command is sent in the name of the record-button window; the reset test depends on
        // that label.
        framework::CommandArgs command("update_tray_icon", args, "record-button", app);
        return update_tray_icon(command);
    }

    // Points at the red byte of a pixel; rows follow one another at four bytes a pixel. Row 11,
    // column 11 lies at (11 * 22 + 11) * 4 = 1012 in a 22-pixel icon and at (11 * 32 + 11) * 4 =
    // 1452 in a 32-pixel one. The caller must stay inside the image.
    std::uint8_t const* pixel(RgbaImage const& image, int row, int column)
    {
        return &image.rgba[(row * image.width + column) * 4];
    }

    test::FakeApp app;
    // Members are destroyed in reverse order, so the record pointer goes before app. A tray that
    // app still holds keeps the record alive through its own pointer.
    std::shared_ptr<TrayRecord> record = std::make_shared<TrayRecord>();
    framework::TrayIconOptions options;
};

}

TEST_F(TrayTest, setup_builds_the_menu_tooltip_and_icon_and_manages_the_state)
{
    ASSERT_EQ(options.menu.size(), 2u);
    EXPECT_EQ(options.menu[0].id, "show");
    EXPECT_EQ(options.menu[0].text, "Show");
    EXPECT_EQ(options.menu[1].id, "quit");
    EXPECT_EQ(options.menu[1].text, "Quit");
    EXPECT_EQ(options.tooltip, "Tovi");
    EXPECT_FALSE(options.menu_on_left_click);
    EXPECT_EQ(options.icon.rgba, app_icon().rgba);
    auto state = app.state().get<TrayState>();
    ASSERT_TRUE(state);
    EXPECT_EQ((*state->original_icon.lock_ignoring_poison())->width, 32u);
}

TEST(Tray, setup_without_an_application_icon_stops)
{
    test::FakeApp app;
    bool built = false;
    app.app_context.services.tray_builder = [&](framework::AppHandle&, framework::TrayIconOptions) {
        // Setup has to give up before it reaches the builder, so this flag must stay false.
        built = true;
        return std::expected<std::unique_ptr<framework::TrayIcon>, std::string>(std::unexpected(std::string("x")));
    };
    auto result = setup_tray(app);
    EXPECT_EQ(result, framework::VoidResult(std::unexpected(std::string("App icon not found"))));
    EXPECT_FALSE(built);
    EXPECT_FALSE(app.state().get<TrayState>());
}

TEST(Tray, a_failed_build_is_returned_and_no_state_is_kept)
{
    test::FakeApp app;
    app.app_context.default_window_icon = app_icon();
    app.app_context.services.tray_builder = [](framework::AppHandle&, framework::TrayIconOptions) {
        return std::expected<std::unique_ptr<framework::TrayIcon>, std::string>(std::unexpected(std::string("no bus")));
    };
    auto result = setup_tray(app);
    EXPECT_EQ(result, framework::VoidResult(std::unexpected(std::string("no bus"))));
    EXPECT_FALSE(app.state().get<TrayState>());
}

TEST_F(TrayTest, the_state_text_chooses_tooltip_and_icon_exactly)
{
    struct Row {
        char const* state;
        char const* tooltip;
        std::uint32_t size;
        std::uint8_t red;
    };
    // Row 11, column 11 is the centre of the disc, so its red byte alone tells the looks apart.
    // Matching is case-sensitive: "Recording" gets the idle tooltip and the application icon.
    for (auto row : { Row { "recording", "Tovi - Recording...", 22, 239 }, Row { "transcribing", "Tovi - Transcribing...", 22, 234 },
                      Row { "transcribing", "Tovi - Transcribing...", 22, 234 }, Row { "idle", "Tovi", 32, 0x7f },
                      Row { "Recording", "Tovi", 32, 0x7f }, Row { "", "Tovi", 32, 0x7f } }) {
        SCOPED_TRACE(row.state);
        // A successful update answers JSON null, which is what the nullptr stands for.
        ASSERT_EQ(update({ { "recordingState", row.state } }), framework::CommandResult(nullptr));
        EXPECT_EQ(record->tooltips.back(), row.tooltip);
        auto const& icon = record->icons.back();
        EXPECT_EQ(icon.width, row.size);
        EXPECT_EQ(icon.height, row.size);
        EXPECT_EQ(pixel(icon, 11, 11)[0], row.red);
    }
}

TEST_F(TrayTest, a_dead_page_that_set_the_tray_last_puts_it_back_to_idle)
{
    ASSERT_TRUE(update({ { "recordingState", "recording" } }));
    // Resetting for a window that was not the last to set the tray must leave it alone.
    reset_tray_set_by(app, "main");
    EXPECT_EQ(record->tooltips.back(), "Tovi - Recording...") << "the record-button window set it";
    reset_tray_set_by(app, "record-button");
    EXPECT_EQ(record->tooltips.back(), "Tovi");
    EXPECT_EQ(record->icons.back().rgba, app_icon().rgba);
}

TEST_F(TrayTest, update_errors)
{
    EXPECT_EQ(update({}), framework::CommandResult(std::unexpected(std::string(
                              "invalid args `recordingState` for command `update_tray_icon`: command update_tray_icon missing required key recordingState"))));

    // The tooltip is set before the icon, so a refused tooltip ends the update early, while a
    // refused icon leaves the new tooltip in place.
    record->failing_tooltip = "tooltip refused";
    EXPECT_EQ(update({ { "recordingState", "recording" } }), framework::CommandResult(std::unexpected(std::string("tooltip refused"))));
    EXPECT_TRUE(record->icons.empty()) << "the icon is left alone when the tooltip fails";

    record->failing_tooltip.reset();
    record->failing_icon = "icon refused";
    EXPECT_EQ(update({ { "recordingState", "recording" } }), framework::CommandResult(std::unexpected(std::string("icon refused"))));
    EXPECT_EQ(record->tooltips.back(), "Tovi - Recording...");
    record->failing_icon.reset();

    auto state = app.state().get<TrayState>();
    // The stored application icon is needed for the idle look alone: without it idle fails, yet
    // recording still succeeds because its icon is drawn.
    state->original_icon.lock_ignoring_poison()->reset();
    EXPECT_EQ(update({ { "recordingState", "idle" } }), framework::CommandResult(std::unexpected(std::string("Original icon not found"))));
    EXPECT_EQ(update({ { "recordingState", "recording" } }), framework::CommandResult(nullptr));

    state->original_icon.poison();
    EXPECT_EQ(update({ { "recordingState", "idle" } }),
              framework::CommandResult(std::unexpected(std::string("poisoned lock: another task failed inside"))));
    // Recording doesn't need the stored icon, so this error comes from the lock around the tray.
    state->tray.poison();
    EXPECT_EQ(update({ { "recordingState", "recording" } }),
              framework::CommandResult(std::unexpected(std::string("poisoned lock: another task failed inside"))));
}

TEST(Tray, update_before_the_tray_exists)
{
    test::FakeApp app;
    nlohmann::ordered_json args { { "recordingState", "idle" } };
    framework::CommandArgs command("update_tray_icon", args, "main", app);
    auto result = update_tray_icon(command);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().starts_with("state not managed for field `tray_state`")) << result.error();

    // A default-constructed TrayState gets past the state lookup but holds no tray, which is a
    // different error.
    app.state().manage(std::make_shared<TrayState>());
    EXPECT_EQ(update_tray_icon(command), framework::CommandResult(std::unexpected(std::string("Tray not initialized"))));
}

TEST_F(TrayTest, menu_and_icon_events)
{
    app.windows["main"].visible = false;
    // A press, a right-button release and a double click must all do nothing; a left-button
    // release is what opens the window. Menu entries are matched by id, so the label "Show" does
    // nothing either.
    options.on_icon_event({ framework::TrayIconEventKind::Click, framework::TrayMouseButton::Left, framework::TrayButtonState::Down });
    options.on_icon_event({ framework::TrayIconEventKind::Click, framework::TrayMouseButton::Right, framework::TrayButtonState::Up });
    options.on_icon_event({ framework::TrayIconEventKind::DoubleClick, framework::TrayMouseButton::Left, framework::TrayButtonState::Up });
    options.on_menu_event("Show");
    EXPECT_TRUE(app.operations.empty());

    options.on_icon_event({ framework::TrayIconEventKind::Click, framework::TrayMouseButton::Left, framework::TrayButtonState::Up });
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:show", "main:focus" }));
    options.on_menu_event("show");
    EXPECT_EQ(app.operations.size(), 4u);
    EXPECT_FALSE(app.exit_code);

    // With no main window, show is ignored rather than failing: the count stays at 4.
    app.windows.erase("main");
    options.on_menu_event("show");
    EXPECT_EQ(app.operations.size(), 4u);
    options.on_menu_event("quit");
    EXPECT_EQ(app.exit_code, 0);
}

TEST_F(TrayTest, show_main_window_ignores_a_failed_show)
{
    // The fake records an operation even when it is told to fail it, so both entries show that
    // focus is still tried after the failed show.
    app.failing["main:show"] = "cannot show";
    show_main_window(app);
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:show", "main:focus" }));
}

TEST(TintedCircleIcon, pixels_of_the_disc_and_its_edge)
{
    // The colour has red in its lowest byte: 0x4444EF gives red 0xEF = 239, green 0x44 = 68 and
    // blue 0x44 = 68.
    auto icon = tinted_circle_icon(0x4444EF);
    ASSERT_EQ(icon.width, 22u);
    ASSERT_EQ(icon.height, 22u);
    ASSERT_EQ(icon.rgba.size(), 1936u);
    auto at = [&](int row, int column) {
        auto const* p = &icon.rgba[(row * 22 + column) * 4];
        return std::array<int, 4> { p[0], p[1], p[2], p[3] };
    };
    // Alpha depends on the distance d from (11, 11): full up to 8, then falling to 0 at 9. At d =
    // 9 the colour is still written with alpha 0, while at d = 10 all four bytes are 0.
    EXPECT_EQ(at(11, 11), (std::array<int, 4> { 239, 68, 68, 255 }));
    EXPECT_EQ(at(11, 19), (std::array<int, 4> { 239, 68, 68, 255 }));
    EXPECT_EQ(at(11, 20), (std::array<int, 4> { 239, 68, 68, 0 }));
    EXPECT_EQ(at(11, 21), (std::array<int, 4> { 0, 0, 0, 0 }));
    EXPECT_EQ(at(0, 0), (std::array<int, 4> { 0, 0, 0, 0 }));
    // Here d = sqrt(36 + 36) = 8.485, and (9 - 8.485) * 255 = 131.3 is cut to 131. The next pixel
    // has d = sqrt(25 + 49) = 8.602, which gives 101.
    EXPECT_EQ(at(17, 17), (std::array<int, 4> { 239, 68, 68, 131 }));
    EXPECT_EQ(at(16, 18), (std::array<int, 4> { 239, 68, 68, 101 }));
    EXPECT_EQ(at(11, 3), (std::array<int, 4> { 239, 68, 68, 255 })) << "d = 8.0 on the left";
    EXPECT_EQ(at(11, 2)[3], 0);

    auto amber = tinted_circle_icon(0x08B3EA);
    EXPECT_EQ(amber.rgba[(11 * 22 + 11) * 4 + 0], 234);
    EXPECT_EQ(amber.rgba[(11 * 22 + 11) * 4 + 1], 179);
    EXPECT_EQ(amber.rgba[(11 * 22 + 11) * 4 + 2], 8);
}
