#pragma once

#include "framework/app.h"
#include "framework/command.h"
#include "framework/context.h"
#include "framework/desktop/glib_main_thread.h"
#include "framework/plugin.h"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace tovi::framework::desktop {

struct RunOptions {
    // Lets WebKitWebDriver drive the windows' web views (started with --automation).
    bool automation { false };
};

struct RunFailure {
    enum class Stage {
        Build, // the application could not be built or its event loop could not run
        Setup, // the start-up hook returned an error
    };
    Stage stage;
    std::string message;
};

using SetupHook = std::function<VoidResult(AppHandle&)>;
// Returns false when the command name is not handled; the bridge then answers
// "Command {} not found".
using CommandHook = std::function<bool(CommandRequest&, AppHandle&)>;
// Called on the main thread when the web process behind a window's page has ended (killed,
// out of memory, crashed), before the page is loaded again: whatever that page was doing
// has no one left to finish it.
using PageLostHook = std::function<void(AppHandle&, std::string const& window_label)>;

// Collects what the application is built from; run() builds it and runs the GTK event loop
// on the calling thread, `main_thread`, until an exit is requested.
class ApplicationBuilder {
public:
    ApplicationBuilder& plugin(std::unique_ptr<Plugin> plugin);
    ApplicationBuilder& setup(SetupHook hook);
    ApplicationBuilder& invoke_handler(CommandHook handler);
    ApplicationBuilder& page_lost(PageLostHook hook);
    ApplicationBuilder& options(RunOptions options);

    // The exit code that was requested, or why the application could not run.
    std::expected<int, RunFailure> run(GlibMainThread& main_thread, ApplicationContext context);

private:
    PluginList m_plugins;
    SetupHook m_setup;
    CommandHook m_invoke_handler;
    PageLostHook m_page_lost;
    RunOptions m_options;
};

}
