#include "tray/tray_commands.h"

#include "tray/tray.h"

namespace tovi {

namespace {

framework::CommandResult show_recording_state(TrayState& state, std::string const& recording_state)
{
    // Held for the whole update so that the tooltip and icon of one call are applied
    // together before the next call starts.
    auto locked_tray = state.tray.lock();
    if (!locked_tray)
        return std::unexpected(locked_tray.error());
    auto const& tray = **locked_tray;
    if (!tray)
        return std::unexpected(std::string("Tray not initialized"));

    if (auto set = tray->set_tooltip(tray_tooltip_for(recording_state)); !set)
        return std::unexpected(set.error());

    framework::RgbaImage icon;
    if (recording_state == "transcribing") {
        icon = tinted_circle_icon(TRAY_TRANSCRIBING_COLOUR);
    } else if (recording_state == "recording") {
        icon = tinted_circle_icon(TRAY_RECORDING_COLOUR);
    } else {
        auto original = state.original_icon.lock();
        if (!original)
            return std::unexpected(original.error());
        if (!**original)
            return std::unexpected(std::string("Original icon not found"));
        icon = ***original;
    }

    if (auto set = tray->set_icon(icon); !set)
        return std::unexpected(set.error());
    return nullptr;
}

}

framework::CommandResult update_tray_icon(framework::CommandArgs const& args)
{
    auto tray_state = args.state<TrayState>("tray_state");
    if (!tray_state)
        return std::unexpected(tray_state.error());
    auto recording_state = args.required_string("recordingState");
    if (!recording_state)
        return std::unexpected(recording_state.error());
    auto shown = show_recording_state(**tray_state, *recording_state);
    if (shown)
        *(**tray_state).set_by.lock_ignoring_poison() = std::string(args.window_label());
    return shown;
}

void reset_tray_set_by(framework::AppHandle& app, std::string const& window)
{
    auto state = app.state().get<TrayState>();
    if (!state)
        return;
    {
        auto set_by = state->set_by.lock_ignoring_poison();
        if (*set_by != window)
            return;
    }
    (void)show_recording_state(*state, "idle");
}

}
