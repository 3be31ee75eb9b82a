/*
 * Finds a command's handler by name in a fixed table and runs it as a task on the runtime's
 * workers. The lookup happens on the caller's thread; a match moves the request into the task,
 * which builds the arguments, calls the handler and sends the reply. An exception derived from
 * std::exception becomes an error reply. The tasks keep a reference to the application handle, so
 * it must outlive them.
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

// A handler that must not hold up a worker (a paste, the stop, cancel and transcription of a
// recording) hands its main work to the blocking pool itself.
struct CommandEntry {
    std::string_view name;
    framework::CommandHandler handler;
};

constexpr CommandEntry COMMANDS[] = {
    { "simulate_paste", simulate_paste },
    { "show_record_button_window", show_record_button_window },
    { "create_record_button_window", create_record_button_window },
    { "hide_record_button_window", hide_record_button_window },
    { "focus_main_window", focus_main_window },
    { "update_tray_icon", update_tray_icon },
    { "check_microphone_permission", check_microphone_permission },
    { "request_microphone_permission", request_microphone_permission },
    { "open_microphone_settings", open_microphone_settings },
    { "check_accessibility_permission", check_accessibility_permission },
    { "request_accessibility_permission", request_accessibility_permission },
    { "open_accessibility_settings", open_accessibility_settings },
    { "open_keyboard_settings", open_keyboard_settings },
    { "get_fn_key_usage", get_fn_key_usage },
    { "probe_fn_watcher_permission", probe_fn_watcher_permission },
    { "get_fn_watcher_status", get_fn_watcher_status },
    { "start_fn_watcher", start_fn_watcher },
    { "stop_fn_watcher", stop_fn_watcher },
    { "start_recording", start_recording },
    { "stop_recording", stop_recording },
    { "cancel_recording", cancel_recording },
    { "discard_recording", discard_recording },
    { "transcribe_recording", transcribe_recording },
    { "check_whisper_available", check_whisper_available },
    { "get_model_info", get_model_info },
    { "check_stream_available", check_stream_available },
    { "start_live_stream", start_live_stream },
    { "stop_live_stream", stop_live_stream },
    { "add_transcription", add_transcription },
    { "get_transcription", get_transcription },
    { "get_transcriptions", get_transcriptions },
    { "update_transcription", update_transcription },
    { "delete_transcription", delete_transcription },
    { "get_transcription_count", get_transcription_count },
    { "get_transcription_stats", get_transcription_stats },
    { "export_transcriptions_csv", export_transcriptions_csv },
    { "get_settings", get_settings },
    { "set_settings", set_settings },
    { "get_keybinds", get_keybinds },
    { "set_keybind", set_keybind },
};

// The table's names are 11 to 32 characters long; other lengths are refused at once.
constexpr std::size_t SHORTEST_NAME = 11;
// Both bounds are met by the table: "set_keybind" has 11 characters and
// "request_accessibility_permission" has 32. A new command outside this range needs the bound
// widened, or dispatch_command refuses it although command_names still lists it.
constexpr std::size_t LONGEST_NAME = 32;

}

// Names come in table order. The views point into string literals, so they stay valid after the
// vector is gone.
std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (auto const& entry : COMMANDS)
        names.push_back(entry.name);
    return names;
}

// The request is moved from only when the name matches; after false it is untouched and the caller
// can still answer it.
bool dispatch_command(CommandRequest& request, framework::AppHandle& app)
{
    auto const& name = request.command;
    if (name.size() < SHORTEST_NAME || name.size() > LONGEST_NAME)
        return false;
    for (auto const& entry : COMMANDS) {
        if (entry.name != name)
            continue;
        // `name` refers into the request, so it must not be read once the request has been moved.
        start_command_task(entry.handler, std::move(request), app);
        return true;
    }
    return false;
}

void start_command_task(framework::CommandHandler handler, CommandRequest request, framework::AppHandle& app)
{
    // The task owns the request, as the caller may return before it runs. spawn takes a
    // std::function, which needs a copyable callable, so whatever is captured here must be
    // copyable.
    framework::Runtime::instance().spawn([handler, request = std::move(request), &app]() mutable {
        framework::CommandResult result;
        try {
            CommandArgs args(request.command, request.args, request.window_label, app);
            result = handler(args);
        } catch (std::exception const& error) {
            // For example, a std::runtime_error("disk full") thrown in get_settings is answered
            // with "command get_settings failed: disk full".
            result = std::unexpected(fmt::format("command {} failed: {}", request.command, error.what()));
        }
        // Outside the try block, so a throwing reply is not answered a second time; the worker
        // loop swallows that exception.
        request.reply(std::move(result));
    });
}

}
