/*
 * Carries out the commands that place, show and hide the record button and bring the main window
 * forward. A command whose window does not exist answers with null as a success, so callers cannot
 * tell that case from a completed one. The button's position is computed anew from the primary
 * monitor at every show.
 */
#include "lib/window_commands.h"

#include "framework/try.h"

namespace tovi {

namespace {

constexpr std::string_view MAIN_WINDOW = "main";
constexpr std::string_view RECORD_BUTTON_WINDOW = "record-button";

// Turns a result without a value into a command answer: the error passes through, and success
// becomes null.
framework::CommandResult reply(framework::VoidResult const& result)
{
    if (!result)
        return std::unexpected(result.error());
    return nullptr;
}

}

framework::LogicalPosition record_button_position_on(framework::MonitorInfo const& monitor)
{
    // Monitor sizes are divided by the scale to get logical pixels. At 1920 by 1080 and scale 1.5
    // the logical size is 1280 by 720, so x is (1280 - 100) * 0.5 = 590 and y is 720 - 100 - 80 =
    // 540.
    auto width = static_cast<double>(monitor.width);
    auto height = static_cast<double>(monitor.height);
    auto scale = monitor.scale_factor;
    // The configured size is used, not the window's current one, and the work area is
    // ignored on purpose: the button may sit over a panel.
    return {
        (width / scale - RECORD_BUTTON_SIZE) * 0.5,
        height / scale - RECORD_BUTTON_SIZE - RECORD_BUTTON_BOTTOM_GAP,
    };
}

std::optional<framework::LogicalPosition> record_button_position(framework::AppHandle& app)
{
    auto monitor = app.primary_monitor();
    // The first test catches a failed query, the second a query that found no monitor.
    if (!monitor || !*monitor)
        return std::nullopt;
    return record_button_position_on(**monitor);
}

framework::CommandResult show_record_button_window(framework::CommandArgs const& args)
{
    auto& app = args.app();
    if (!app.has_window(RECORD_BUTTON_WINDOW))
        return nullptr;
    // Without a known monitor the button is still shown, only not moved.
    if (auto position = record_button_position(app))
        TRY(app.set_window_position(RECORD_BUTTON_WINDOW, *position));
    return reply(app.show_window(RECORD_BUTTON_WINDOW));
}

framework::CommandResult create_record_button_window(framework::CommandArgs const& args)
{
    // The window already exists from start-up; "create" only places and shows it.
    return show_record_button_window(args);
}

framework::CommandResult hide_record_button_window(framework::CommandArgs const& args)
{
    auto& app = args.app();
    if (!app.has_window(RECORD_BUTTON_WINDOW))
        return nullptr;
    return reply(app.hide_window(RECORD_BUTTON_WINDOW));
}

framework::CommandResult focus_main_window(framework::CommandArgs const& args)
{
    auto& app = args.app();
    if (!app.has_window(MAIN_WINDOW))
        return nullptr;
    TRY(app.show_window(MAIN_WINDOW));
    TRY(app.unminimize_window(MAIN_WINDOW));
    return reply(app.focus_window(MAIN_WINDOW));
}

}
