/*
 * Changes the tray's tooltip and icon to match a recording state and remembers which window asked
 * for it. Both entry points go through show_recording_state: update_tray_icon for a state sent by
 * a page, reset_tray_set_by for the return to idle. They share the TrayState registered by
 * setup_tray.
 */
#include "tray/tray_commands.h"

#include "framework/try.h"
#include "tray/tray.h"

namespace tovi {

namespace {

framework::CommandResult show_recording_state(TrayState& state, std::string const& recording_state)
{
    // Held for the whole update so that the tooltip and icon of one call are applied
    // together before the next call starts.
    auto locked_tray = TRY(state.tray.lock());
    auto const& tray = *locked_tray;
    if (!tray)
        return std::unexpected(std::string("Tray not initialized"));

    TRY(tray->set_tooltip(tray_tooltip_for(recording_state)));

    framework::RgbaImage icon;
    if (recording_state == "transcribing") {
        icon = tinted_circle_icon(TRAY_TRANSCRIBING_COLOUR);
    } else if (recording_state == "recording") {
        icon = tinted_circle_icon(TRAY_RECORDING_COLOUR);
    } else {
        // Taken while the tray lock is still held, which follows the lock order set out for
        // TrayState. Taking the two the other way round elsewhere could deadlock.
        auto original = TRY(state.original_icon.lock());
        if (!*original)
            return std::unexpected(std::string("Original icon not found"));
        icon = **original;
    }

    TRY(tray->set_icon(icon));
    return nullptr;
}

}

framework::CommandResult update_tray_icon(framework::CommandArgs const& args)
{
    auto tray_state = TRY(args.state<TrayState>("tray_state"));
    auto recording_state = TRY(args.required_string("recordingState"));
    // The window is recorded only after the update succeeded, so a failed one leaves the earlier
    // window as the owner of the state.
    auto shown = show_recording_state(*tray_state, recording_state);
    if (shown)
        *tray_state->set_by.lock_ignoring_poison() = std::string(args.window_label());
    return shown;
}

void reset_tray_set_by(framework::AppHandle& app, std::string const& window)
{
    auto state = app.state().get<TrayState>();
    if (!state)
        return;
    {
        // This block releases set_by before show_recording_state takes the tray lock, since set_by
        // must be held alone.
        auto set_by = state->set_by.lock_ignoring_poison();
        if (*set_by != window)
            return;
    }
    (void)show_recording_state(*state, "idle");
}

}
