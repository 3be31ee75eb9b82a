/*
 * Runs the window command handlers against a FakeApp, which records each window operation as
 * "label:operation" and can be told to fail one of them. The tests compare that record with the
 * expected order, and the handler's reply with null or an error text. The placement tests call
 * record_button_position directly with monitors of different size and scale.
 */
#include "lib/window_commands.h"

#include "test_support/fake_app.h"

#include <gtest/gtest.h>

using namespace tovi;

namespace {

// Calls the handler as if the page in window "main" had sent the command with an empty argument
// object. The arguments are locals, so they last just for this call.
framework::CommandResult run(framework::CommandHandler handler, char const* name, test::FakeApp& app)
{
    nlohmann::ordered_json args = nlohmann::ordered_json::object();
    framework::CommandArgs command(name, args, "main", app);
    return handler(command);
}

// The width and height are the monitor's physical pixels; x and y are the expected position after
// division by the scale.
struct PlacementCase {
    std::uint32_t width;
    std::uint32_t height;
    double scale;
    double x;
    double y;
};

class Placement : public testing::TestWithParam<PlacementCase> { };

}

TEST_P(Placement, bottom_centre_of_the_primary_monitor)
{
    auto row = GetParam();
    test::FakeApp app;
    app.monitor = framework::MonitorInfo { row.width, row.height, row.scale };
    auto position = record_button_position(app);
    ASSERT_TRUE(position);
    EXPECT_DOUBLE_EQ(position->x, row.x);
    EXPECT_DOUBLE_EQ(position->y, row.y);
}

// For 2560x1440 at scale 1.5 the logical size is about 1706.67x960, so x = (1706.67 - 100) * 0.5 =
// 803.33 and y = 960 - 180 = 780. The 3840x2160 monitor at scale 2 has the logical size of the
// first row and must give the same position.
INSTANTIATE_TEST_SUITE_P(WindowCommands, Placement,
                         testing::Values(PlacementCase { 1920, 1080, 1.0, 910, 900 },
                                         PlacementCase { 2560, 1440, 1.5, (2560 / 1.5 - 100) * 0.5, 780 },
                                         PlacementCase { 3840, 2160, 2.0, 910, 900 },
                                         PlacementCase { 1366, 768, 1.0, 633, 588 }));

TEST(WindowCommands, fractional_positions_are_not_rounded)
{
    test::FakeApp app;
    app.monitor = framework::MonitorInfo { 2560, 1440, 1.5 };
    // Rounding to a whole pixel would give 803, which is off by far more than the tolerance.
    EXPECT_NEAR(record_button_position(app)->x, 803.333333, 1e-5);
}

TEST(WindowCommands, show_moves_then_shows_and_create_is_the_same)
{
    // Both handlers must leave the same trace. Each gets a fresh FakeApp, so the window can't be
    // visible already from the round before.
    for (auto [handler, name] : { std::pair { &show_record_button_window, "show_record_button_window" },
                                  std::pair { &create_record_button_window, "create_record_button_window" } }) {
        test::FakeApp app;
        EXPECT_EQ(run(handler, name, app), framework::CommandResult(nullptr));
        // The move comes first, so that the window doesn't appear at its old place and then jump.
        EXPECT_EQ(app.operations, (std::vector<std::string> { "record-button:set_position", "record-button:show" }));
        EXPECT_DOUBLE_EQ(app.windows["record-button"].position->x, 910);
        EXPECT_TRUE(app.windows["record-button"].visible);
    }
}

TEST(WindowCommands, show_without_a_primary_monitor_does_not_move)
{
    test::FakeApp app;
    // Without a monitor there is no position to work out. The command still succeeds and shows the
    // window where it is.
    app.monitor.reset();
    EXPECT_EQ(run(show_record_button_window, "show_record_button_window", app), framework::CommandResult(nullptr));
    EXPECT_EQ(app.operations, (std::vector<std::string> { "record-button:show" }));
}

TEST(WindowCommands, a_failed_move_is_replied_and_the_window_is_not_shown)
{
    test::FakeApp app;
    // The key names one operation on one window and the value is the error it gives. The handler
    // must pass that text on unchanged and stop before show.
    app.failing["record-button:set_position"] = "move refused";
    EXPECT_EQ(run(show_record_button_window, "show_record_button_window", app),
              framework::CommandResult(std::unexpected(std::string("move refused"))));
    EXPECT_FALSE(app.windows["record-button"].visible);
}

TEST(WindowCommands, missing_windows_reply_null)
{
    test::FakeApp app;
    // With no windows at all each command counts as done: it replies null, not an error, and
    // attempts no operation.
    app.windows.clear();
    EXPECT_EQ(run(show_record_button_window, "show_record_button_window", app), framework::CommandResult(nullptr));
    EXPECT_EQ(run(hide_record_button_window, "hide_record_button_window", app), framework::CommandResult(nullptr));
    EXPECT_EQ(run(focus_main_window, "focus_main_window", app), framework::CommandResult(nullptr));
    EXPECT_TRUE(app.operations.empty());
}

TEST(WindowCommands, hide_twice_and_focus_order)
{
    test::FakeApp app;
    EXPECT_EQ(run(hide_record_button_window, "hide_record_button_window", app), framework::CommandResult(nullptr));
    // Hiding a hidden window succeeds and is passed on again, which is why the record below holds
    // the hide twice.
    EXPECT_EQ(run(hide_record_button_window, "hide_record_button_window", app), framework::CommandResult(nullptr));
    app.windows["main"].minimized = true;
    EXPECT_EQ(run(focus_main_window, "focus_main_window", app), framework::CommandResult(nullptr));
    EXPECT_EQ(app.operations, (std::vector<std::string> { "record-button:hide", "record-button:hide", "main:show",
                                                          "main:unminimize", "main:focus" }));
    EXPECT_FALSE(app.windows["main"].minimized);

    // The record grows over the life of the app, so it is emptied before the second run.
    app.operations.clear();
    app.failing["main:unminimize"] = "restore refused";
    EXPECT_EQ(run(focus_main_window, "focus_main_window", app),
              framework::CommandResult(std::unexpected(std::string("restore refused"))));
    // A failed operation is recorded too, but focus must not follow it. The window was no longer
    // minimized here, so unminimize is called whatever the state.
    EXPECT_EQ(app.operations, (std::vector<std::string> { "main:show", "main:unminimize" }));
}
