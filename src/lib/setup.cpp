/*
 * Brings the application up step by step and cleans up after a page that is lost. setup_app logs
 * the environment, opens the database, builds the tray, sets the window icon, shows the record
 * button if the settings ask for it, and last starts the recordings clean-up. A failure of the
 * database, tray or record button ends the setup with that error; a failed icon is ignored and
 * unreadable settings give way to the defaults.
 */
#include "lib/setup.h"

#include "audio/recorder_folder.h"
#include "database/database.h"
#include "framework/join_handle.h"
#include "framework/log.h"
#include "framework/plugins/os_plugin.h"
#include "framework/runtime.h"
#include "framework/try.h"
#include "lib/window_commands.h"
#include "permissions/permissions.h"
#include "recording/recording_state.h"
#include "settings/settings.h"
#include "tray/tray.h"
#include "tray/tray_commands.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace tovi {

namespace {

constexpr char const* STARTUP_TARGET = "tovi_desktop_lib";

// The level is checked first so that the permissions are not queried for a line that would not be
// written.
void log_startup_line(framework::AppHandle& app)
{
    if (!framework::log_enabled(framework::LogLevel::Info))
        return;
    auto microphone = microphone_permission_status();
    auto accessibility = accessibility_permission_status();
    auto const& version = app.context().package_info.version;
    framework::log_info(STARTUP_TARGET, "[startup] Tovi {}.{}.{} on {} {} ({}); microphone={} accessibility={}", version.major,
                        version.minor, version.patch, framework::os_type(), framework::os_version(), framework::os_arch(),
                        microphone.status, accessibility.status);
}

void set_main_window_icon(framework::AppHandle& app)
{
    constexpr std::string_view MAIN_WINDOW = "main";
    auto const& icon = app.context().default_window_icon;
    if (!app.has_window(MAIN_WINDOW) || !icon)
        return;
    // The window keeps the icon it has when this fails; it is cosmetic only.
    (void)app.set_window_icon(MAIN_WINDOW, *icon);
}

Settings read_settings(framework::AppHandle& app)
{
    // Loaded as a runtime task while the main thread waits, like every settings read.
    auto job = framework::Runtime::instance().spawn_blocking([&app] { return load_settings(app); });
    // Waiting here also keeps the job's captured reference to `app` valid until the job has ended.
    auto loaded = job.get();
    // Two layers can fail: the outer one when the job threw, the inner one when load_settings gave
    // no settings. Either way the defaults are used.
    if (loaded && *loaded)
        return **loaded;
    return default_settings();
}

// A missing window counts as success. The window is moved before it is shown, so that it does not
// appear in one place and jump to another; with no position to be had, it is shown where it is.
framework::VoidResult show_record_button(framework::AppHandle& app)
{
    constexpr std::string_view RECORD_BUTTON_WINDOW = "record-button";
    if (!app.has_window(RECORD_BUTTON_WINDOW))
        return {};
    if (auto position = record_button_position(app)) {
        if (auto moved = app.set_window_position(RECORD_BUTTON_WINDOW, *position); !moved)
            return moved;
    }
    return app.show_window(RECORD_BUTTON_WINDOW);
}

// The clean-up runs on by itself beside the application, which owns its thread: the thread
// is joined when the application goes (the desktop's application never goes before the
// process ends).
struct StartupCleanup {
    framework::JoinHandle<void> thread;
};

void start_cleanup_thread(framework::AppHandle& app)
{
    auto folders = allowed_recorder_dirs(app);
    // Listed before the thread starts, so a recording made later is not in the list the clean-up
    // gets.
    auto files = list_recordings(folders);
    auto cleanup = std::make_shared<StartupCleanup>();
    try {
        cleanup->thread = framework::JoinHandle<void>::spawn(
            [files = std::move(files), folders = std::move(folders)]() mutable {
                startup_cleanup_thread(std::move(files), std::move(folders));
            });
    } catch (std::system_error const&) {
        // A thread that cannot be started ends the process here; setup_app gets no error to
        // return.
        std::fputs("failed to spawn thread\n", stderr);
        std::abort();
    }
    app.state().manage(std::move(cleanup));
}

}

framework::VoidResult setup_app(framework::AppHandle& app)
{
    log_startup_line(app);

    TRY(init_database(app));

    if (auto tray = setup_tray(app); !tray)
        return tray;

    set_main_window_icon(app);

    auto settings = read_settings(app);
    if (settings.show_record_button) {
        if (auto shown = show_record_button(app); !shown)
            return shown;
    }

    start_cleanup_thread(app);
    return {};
}

void on_page_lost(framework::AppHandle& app, std::string const& window)
{
    // The cancel waits for the capture thread: a task's work, not the main thread's.
    framework::Runtime::instance().spawn([&app, window] {
        // The window's name is captured by copy because the task can outlive this call. A cancel
        // that returns an error is only logged, so the tray is still reset after it.
        if (auto cancelled = cancel_recording_of_window(window); !cancelled)
            framework::log_error(RECORDING_TARGET, "[recording] the recording of a dead page could not be cancelled: {}",
                                 cancelled.error());
        reset_tray_set_by(app, window);
    });
}

}
