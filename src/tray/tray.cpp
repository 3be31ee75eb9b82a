/*
 * Builds the tray icon with its menu, reacts to clicks on it, and supplies the tooltip and icon
 * picture for each recording state. setup_tray hands the builder callbacks that lead to
 * show_main_window or an exit request, then stores the tray and a copy of the normal icon in a
 * shared TrayState. Later updates find both there, so setup_tray has to succeed before the tray
 * can be changed.
 */
#include "tray/tray.h"

#include "framework/try.h"

#include <algorithm>
#include <cmath>

namespace tovi {

framework::VoidResult setup_tray(framework::AppHandle& app)
{
    auto const& builder = app.context().services.tray_builder;
    if (!builder)
        return std::unexpected(std::string("no tray icon support in this build"));

    framework::TrayIconOptions options;
    options.id = "main";
    options.menu.push_back({ TRAY_MENU_SHOW, "Show" });
    options.menu.push_back({ TRAY_MENU_QUIT, "Quit" });

    auto const& icon = app.context().default_window_icon;
    if (!icon)
        return std::unexpected(std::string("App icon not found"));
    options.icon = *icon;
    // A second copy is kept because options is moved into the builder below. It is what the tray
    // returns to after a coloured disc has been shown.
    framework::RgbaImage kept = *icon;

    options.tooltip = TRAY_TOOLTIP_IDLE;
    options.menu_on_left_click = false;
    // Both callbacks hold app by reference, so app must outlive the tray.
    options.on_menu_event = [&app](std::string const& item_id) { on_tray_menu_event(app, item_id); };
    options.on_icon_event = [&app](framework::TrayIconEvent const& event) { on_tray_icon_event(app, event); };

    auto tray = TRY(builder(app, std::move(options)));

    // The state is registered only after the builder has succeeded, so a failed setup leaves no
    // TrayState behind.
    auto state = std::make_shared<TrayState>();
    *state->tray.lock_ignoring_poison() = std::move(tray);
    *state->original_icon.lock_ignoring_poison() = std::move(kept);
    app.state().manage(state);
    return {};
}

void on_tray_menu_event(framework::AppHandle& app, std::string const& item_id)
{
    if (item_id == TRAY_MENU_QUIT)
        app.request_exit(0);
    else if (item_id == TRAY_MENU_SHOW)
        show_main_window(app);
}

// Reacts to the release of the left button only, so a press and its release show the window once.
void on_tray_icon_event(framework::AppHandle& app, framework::TrayIconEvent const& event)
{
    if (event.kind == framework::TrayIconEventKind::Click && event.button == framework::TrayMouseButton::Left
        && event.button_state == framework::TrayButtonState::Up)
        show_main_window(app);
}

void show_main_window(framework::AppHandle& app)
{
    constexpr std::string_view MAIN_WINDOW = "main";
    if (!app.has_window(MAIN_WINDOW))
        return;
    // Unlike focus_main_window, a minimized window stays minimized; errors are not the
    // user's concern here.
    (void)app.show_window(MAIN_WINDOW);
    (void)app.focus_window(MAIN_WINDOW);
}

// Pixels are stored row by row, four bytes each in the order red, green, blue, alpha. The buffer
// starts as zeros, so pixels outside the disc can be skipped and stay transparent.
framework::RgbaImage tinted_circle_icon(std::uint32_t colour)
{
    constexpr std::uint32_t SIZE = 22;
    constexpr float CENTRE = 11.0f;
    framework::RgbaImage image { SIZE, SIZE, std::vector<std::uint8_t>(SIZE * SIZE * 4, 0) };
    // For 0x4444EF this gives red 239, green 68 and blue 68.
    auto red = static_cast<std::uint8_t>(colour & 0xFF);
    auto green = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
    auto blue = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
    for (std::uint32_t row = 0; row < SIZE; ++row) {
        for (std::uint32_t column = 0; column < SIZE; ++column) {
            float dx = static_cast<float>(column) - CENTRE;
            float dy = static_cast<float>(row) - CENTRE;
            // Alpha falls from 255 at distance 8 to 0 at distance 9. At column 17, row 17 both
            // offsets are 6, the distance is about 8.485 and alpha becomes 131.
            float distance = std::sqrt(dx * dx + dy * dy);
            std::uint8_t alpha;
            if (distance <= 8.0f)
                alpha = 255;
            else if (distance <= 9.0f)
                alpha = static_cast<std::uint8_t>(std::clamp((9.0f - distance) * 255.0f, 0.0f, 255.0f));
            else
                continue;
            auto* pixel = &image.rgba[(row * SIZE + column) * 4];
            pixel[0] = red;
            pixel[1] = green;
            pixel[2] = blue;
            pixel[3] = alpha;
        }
    }
    return image;
}

// Any state other than the two named ones gets the idle text, the same fallback
// show_recording_state uses for the icon.
char const* tray_tooltip_for(std::string const& recording_state)
{
    if (recording_state == "transcribing")
        return TRAY_TOOLTIP_TRANSCRIBING;
    if (recording_state == "recording")
        return TRAY_TOOLTIP_RECORDING;
    return TRAY_TOOLTIP_IDLE;
}

}
