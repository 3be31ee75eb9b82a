/*
 * Looks up requested commands by name in a fixed table and runs their handlers on the shared
 * runtime. dispatch_command finds the entry and gives its handler and the request to
 * start_command_task, which queues a task and does not wait for it. The task builds the arguments,
 * calls the handler and answers through the request itself, so the answer does not pass back
 * through dispatch_command. The remaining functions read the same table to report names and the
 * blocking flag.
 */
#include "lib/commands.h"

#include "database/database_commands.h"
#include "fnwatcher/fnwatcher.h"
#include "lib/window_commands.h"
#include "paste/paste_commands.h"
#include "permissions/permissions.h"
#include "recording/recording_commands.h"
#include "settings/settings_commands.h"
#include "tray/tray_commands.h"
#include "whisper/whisper_commands.h"
#include "whisper_stream/whisper_stream_commands.h"
#include "framework/log.h"
#include "framework/runtime.h"

#include <array>
#include <fmt/format.h>

namespace tovi {

using framework::CommandArgs;
using framework::CommandRequest;

namespace {

struct CommandEntry {
    // A view of a string literal, so the views that command_names returns stay valid for the whole
    // run.
    std::string_view name;
    framework::CommandHandler handler;
    // The handler hands its main work to the blocking pool itself; kept here so the
    // table reads as the whole contract of each command.
    bool uses_blocking_pool;
};

// Searched from the top with the first match winning, so a second entry of the same name would
// never be reached.
constexpr CommandEntry COMMANDS[] = {
    { "simulate_paste", simulate_paste, true },
    { "show_record_button_window", show_record_button_window, false },
    { "create_record_button_window", create_record_button_window, false },
    { "hide_record_button_window", hide_record_button_window, false },
    { "focus_main_window", focus_main_window, false },
    { "update_tray_icon", update_tray_icon, false },
    { "check_microphone_permission", check_microphone_permission, false },
    { "request_microphone_permission", request_microphone_permission, false },
    { "open_microphone_settings", open_microphone_settings, false },
    { "check_accessibility_permission", check_accessibility_permission, false },
    { "request_accessibility_permission", request_accessibility_permission, false },
    { "open_accessibility_settings", open_accessibility_settings, false },
    { "open_keyboard_settings", open_keyboard_settings, false },
    { "get_fn_key_usage", get_fn_key_usage, false },
    { "probe_fn_watcher_permission", probe_fn_watcher_permission, false },
    { "get_fn_watcher_status", get_fn_watcher_status, false },
    { "start_fn_watcher", start_fn_watcher, false },
    { "stop_fn_watcher", stop_fn_watcher, false },
    { "start_recording", start_recording, false },
    { "stop_recording", stop_recording, true },
    { "cancel_recording", cancel_recording, true },
    { "discard_recording", discard_recording, false },
    { "transcribe_recording", transcribe_recording, true },
    { "check_whisper_available", check_whisper_available, false },
    { "get_model_info", get_model_info, false },
    { "check_stream_available", check_stream_available, false },
    { "start_live_stream", start_live_stream, false },
    { "stop_live_stream", stop_live_stream, false },
    { "add_transcription", add_transcription, false },
    { "get_transcription", get_transcription, false },
    { "get_transcriptions", get_transcriptions, false },
    { "update_transcription", update_transcription, false },
    { "delete_transcription", delete_transcription, false },
    { "get_transcription_count", get_transcription_count, false },
    { "get_transcription_stats", get_transcription_stats, false },
    { "export_transcriptions_csv", export_transcriptions_csv, false },
    { "get_settings", get_settings, false },
    { "set_settings", set_settings, false },
    { "get_keybinds", get_keybinds, false },
    { "set_keybind", set_keybind, false },
};

// The table's names are 11 to 32 characters long; other lengths are refused at once.
constexpr std::size_t SHORTEST_NAME = 11;
// The bounds come from "set_keybind" (11) and "request_accessibility_permission" (32). Adjust them
// when adding a name outside that range: dispatch_command would refuse it, though command_names
// would still list it.
constexpr std::size_t LONGEST_NAME = 32;

}

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (auto const& entry : COMMANDS)
        names.push_back(entry.name);
    return names;
}

// An unknown name gives false, just like a known command without the flag, so the answer does not
// tell whether the command exists.
bool command_uses_blocking_pool(std::string_view name)
{
    for (auto const& entry : COMMANDS)
        if (entry.name == name)
            return entry.uses_blocking_pool;
    return false;
}

// The request is moved from only when a name matches. On false the caller still holds it whole and
// can answer it.
bool dispatch_command(CommandRequest& request, framework::AppHandle& app)
{
    auto const& name = request.command;
    if (name.size() < SHORTEST_NAME || name.size() > LONGEST_NAME)
        return false;
    for (auto const& entry : COMMANDS) {
        if (entry.name != name)
            continue;
        // `name` refers into the request, so it must not be read after this move; the function
        // returns straight away.
        start_command_task(entry.handler, std::move(request), app);
        return true;
    }
    return false;
}

void start_command_task(framework::CommandHandler handler, CommandRequest request, framework::AppHandle& app)
{
    // The request travels inside the closure, while app is held by reference and must outlive the
    // task. spawn takes a std::function, which needs a copyable callable, so CommandRequest has to
    // stay copyable.
    framework::Runtime::instance().spawn([handler, request = std::move(request), &app]() mutable {
        framework::CommandResult result;
        try {
            CommandArgs args(request.command, request.args, request.window_label, app);
            result = handler(args);
        } catch (std::exception const& error) {
            // Turns a thrown exception into an ordinary error reply: "disk full" thrown from
            // get_settings reads "command get_settings failed: disk full".
            result = std::unexpected(fmt::format("command {} failed: {}", request.command, error.what()));
        }
        // Placed after the try block so that a handler's result and a caught failure are answered
        // by the same single call.
        request.reply(std::move(result));
    });
}

}
