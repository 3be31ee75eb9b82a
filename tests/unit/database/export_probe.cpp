// Runs the CSV export command against the history in $XDG_DATA_HOME with the real GTK save
// dialog, and prints the command's answer (or "error: " and its text) as one line. Given
// "plugin COMMAND JSON", it calls the dialog plugin's command with those arguments instead.
#include "database/database.h"
#include "database/database_commands.h"
#include "framework/desktop/main_executor.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/runtime.h"
#include "test_support/null_app.h"

#include <cstdio>
#include <gtk/gtk.h>

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    tovi::framework::desktop::GlibMainExecutor executor;
    tovi::framework::Runtime::set_main_executor(&executor);
    auto plugin = tovi::framework::make_dialog_plugin();

    tovi::test::NullApp app;
    app.app_context.services.save_dialog = tovi::framework::gtk_save_file_dialog;
    if (auto opened = tovi::init_database(app); !opened) {
        std::printf("error: %s\n", opened.error().c_str());
        return 2;
    }
    std::string const plugin_command = argc > 2 && std::string(argv[1]) == "plugin" ? argv[2] : "";
    auto const plugin_args = argc > 3 ? nlohmann::ordered_json::parse(argv[3]) : nlohmann::ordered_json::object();
    tovi::framework::Runtime::instance().spawn([&] {
        tovi::framework::CommandResult answer;
        if (!plugin_command.empty()) {
            answer = plugin->invoke({ plugin_command, plugin_args, "main", app });
        } else {
            nlohmann::ordered_json args = nlohmann::ordered_json::object();
            tovi::framework::CommandArgs command("export_transcriptions_csv", args, "main", app);
            answer = tovi::export_transcriptions_csv(command);
        }
        if (answer)
            std::printf("%s\n", answer->dump().c_str());
        else
            std::printf("error: %s\n", answer.error().c_str());
        std::fflush(stdout);
        tovi::framework::Runtime::instance().post_to_main([] { gtk_main_quit(); });
    });
    gtk_main();
    tovi::framework::Runtime::set_main_executor(nullptr);
    return 0;
}
