#include "framework/desktop/application.h"

#include "framework/desktop/desktop_app.h"

#include <gtk/gtk.h>
#include <optional>

namespace tovi::framework::desktop {

ApplicationBuilder& ApplicationBuilder::plugin(std::unique_ptr<Plugin> plugin)
{
    m_plugins.push_back(std::move(plugin));
    return *this;
}

ApplicationBuilder& ApplicationBuilder::setup(SetupHook hook)
{
    m_setup = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::invoke_handler(CommandHook handler)
{
    m_invoke_handler = std::move(handler);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::page_lost(PageLostHook hook)
{
    m_page_lost = std::move(hook);
    return *this;
}

ApplicationBuilder& ApplicationBuilder::options(RunOptions options)
{
    m_options = options;
    return *this;
}

std::expected<int, RunFailure> ApplicationBuilder::run(GlibMainThread& main_thread, ApplicationContext context)
{
    // The input services, the global shortcuts and the window placement speak X11; under
    // Wayland the program runs through XWayland.
    gdk_set_allowed_backends("x11");
    // The pages' layers are painted by the processor, as the pages drawn without GL
    // compositing are anyway, and only composited with GL. Painted with GL, an animated
    // blur (the floating button's glow) is blurred again each frame in the GL driver: where
    // GL is software that took most of a core, and it crashed there now and then. A user's
    // own choice in the environment stands.
    g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(RunFailure { RunFailure::Stage::Build, "failed to initialise GTK: cannot open display" });

    // The application lives until the process ends: nothing of its own runs at exit.
    auto* app = new DesktopApp(main_thread, std::move(context), std::move(m_plugins), std::move(m_invoke_handler),
                               std::move(m_page_lost), m_options);
    if (auto built = app->build(); !built)
        return std::unexpected(RunFailure { RunFailure::Stage::Build, built.error() });

    std::optional<RunFailure> setup_failure;
    if (m_setup) {
        // Once the loop is ready: the windows exist and their pages have started loading.
        main_thread.dispatch([app, hook = std::move(m_setup), &setup_failure] {
            auto result = hook(*app);
            if (!result) {
                setup_failure = RunFailure { RunFailure::Stage::Setup,
                                             "error encountered during setup hook: " + result.error() };
                app->request_exit(1);
            }
        });
    }
    int const code = app->run_loop();
    if (setup_failure)
        return std::unexpected(*setup_failure);
    return code;
}

}
