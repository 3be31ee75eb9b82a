#include "lib/run.h"

#include "config/application_context.h"
#include "config/embedded_assets.h"
#include "framework/desktop/application.h"
#include "framework/desktop/tray_icon.h"
#include "framework/log.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/plugins/log_plugin.h"
#include "framework/plugins/registry.h"
#include "lib/commands.h"
#include "lib/setup.h"
#include "platform/audio_capture.h"
#include "platform/input_services.h"
#include "platform/thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fmt/format.h>
#include <optional>
#include <string_view>

namespace tovi {

namespace {

// The failure message in build_context_on_thread names this size in words, so change both
// together.
constexpr std::size_t CONTEXT_THREAD_STACK = 0x800000; // 8 MiB
constexpr char const* CONTEXT_THREAD_NAME = "tovi-context";
constexpr int PANIC_EXIT_CODE = 101;

[[noreturn]] void stop(std::string_view message, int code = PANIC_EXIT_CODE)
{
    // Flushed by hand because std::_Exit need not do it; stdout goes first so that earlier output
    // comes before the message.
    std::fflush(stdout);
    fmt::print(stderr, "{}\n", message);
    std::fflush(stderr);
    std::_Exit(code);
}

// Builds the context on a thread with a large stack, as the generated context is deep.
framework::ApplicationContext build_context_on_thread()
{
    // Filled through a reference from the other thread and read after the call returns, so that
    // call must not return before the job has ended.
    std::optional<framework::ApplicationContext> context;
    bool const ran = platform::run_on_thread_with_stack(CONTEXT_THREAD_STACK, CONTEXT_THREAD_NAME, [&context] {
        try {
            context = build_application_context(embedded_assets());
        } catch (...) {
            // Handled on this thread because an exception does not reach the starting thread by
            // itself.
            stop("the generated application context failed during creation");
        }
    });
    if (!ran)
        stop("unable to create thread with 8MiB stack");
    if (!context)
        stop("the generated application context failed during creation");
    return std::move(*context);
}

// What the application's modules reach the desktop through; what of it needs the main
// thread goes there through `main_thread`.
framework::SystemServices desktop_services(framework::MainThread& main_thread)
{
    framework::SystemServices services;
    services.audio_host = platform::make_pulse_audio_host();
    services.tray_builder = framework::desktop::build_tray_icon;
    services.save_dialog = [&main_thread](framework::SaveDialogOptions const& options) {
        return framework::gtk_save_file_dialog(main_thread, options);
    };
    services.input_services = platform::make_system_input_source(
        [&main_thread](std::function<void()> const& job) { main_thread.run(job); });
    return services;
}

}

int run(int argc, char** argv)
{
    framework::desktop::RunOptions options;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--automation") == 0)
            options.automation = true;
    }

    // The log comes first, so that every later record (the context's icon warning among
    // them) reaches the file.
    framework::PathResolver paths { std::string(config::IDENTIFIER) };
    if (auto opened = framework::open_application_log(paths); !opened)
        stop(fmt::format("error while running tovi application: {}", opened.error()));

    framework::desktop::ApplicationBuilder builder;
    for (auto& plugin : framework::make_plugins())
        builder.plugin(std::move(plugin));
    builder.setup(setup_app);
    builder.invoke_handler(dispatch_command);
    builder.page_lost(on_page_lost);
    builder.options(options);

    // This thread runs the windows' loop. Nothing of the program's own is destroyed at exit
    // (see below), so the main thread outlives every job that goes to it.
    framework::desktop::GlibMainThread main_thread;
    auto context = build_context_on_thread();
    context.services = desktop_services(main_thread);
    auto result = builder.run(main_thread, std::move(context));
    if (!result) {
        using Stage = framework::desktop::RunFailure::Stage;
        if (result.error().stage == Stage::Setup)
            stop(fmt::format("Failed to setup app: {}", result.error().message));
        stop(fmt::format("error while running tovi application: {}", result.error().message));
    }
    // Nothing of the program's own runs at exit: work in progress ends with the process.
    std::fflush(stdout);
    std::_Exit(*result);
}

int program_entry(int argc, char** argv) { return run(argc, argv); }

}
