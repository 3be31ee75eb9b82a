// Runs the CSV export command against the history in $XDG_DATA_HOME with the real GTK save
// dialog, and prints the command's answer (or "error: " and its text) as one line.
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
    if (auto opened = tovi::init_database(app); !opened) {
        std::printf("error: %s\n", opened.error().c_str());
        return 2;
    }
    tovi::framework::Runtime::instance().spawn([&app] {
        nlohmann::ordered_json args = nlohmann::ordered_json::object();
        tovi::framework::CommandArgs command("export_transcriptions_csv", args, "main", app);
        auto answer = tovi::export_transcriptions_csv(command);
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
