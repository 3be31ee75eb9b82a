// Runs the CSV export command against the history in $XDG_DATA_HOME with the real GTK save
// dialog, and prints the command's answer (or "error: " and its text) as its last line. Given
// "plugin COMMAND JSON", it calls the dialog plugin's command with those arguments instead.
// Before that, each dialog prints as it opens "dialog buttons: CANCEL|ACCEPT", the texts its
// two buttons show.
#include "database/database.h"
#include "database/database_commands.h"
#include "framework/desktop/glib_main_thread.h"
#include "framework/plugins/dialog_plugin.h"
#include "framework/runtime.h"
#include "test_support/null_app.h"

#include <cstdio>
#include <gtk/gtk.h>
#include <string>

namespace {

std::string shown_label(GtkDialog* dialog, int response)
{
    GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
    GtkWidget* child = button && GTK_IS_BIN(button) ? gtk_bin_get_child(GTK_BIN(button)) : nullptr;
    return child && GTK_IS_LABEL(child) ? gtk_label_get_text(GTK_LABEL(child)) : "(none)";
}

gboolean on_map(GSignalInvocationHint*, guint, GValue const* params, gpointer)
{
    auto* widget = static_cast<GtkWidget*>(g_value_get_object(&params[0]));
    if (GTK_IS_DIALOG(widget)) {
        std::printf("dialog buttons: %s|%s\n", shown_label(GTK_DIALOG(widget), GTK_RESPONSE_CANCEL).c_str(),
            shown_label(GTK_DIALOG(widget), GTK_RESPONSE_ACCEPT).c_str());
        std::fflush(stdout);
    }
    return TRUE;
}

}

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    g_signal_add_emission_hook(g_signal_lookup("map", GTK_TYPE_WIDGET), 0, on_map, nullptr, nullptr);
    tovi::framework::desktop::GlibMainThread main_thread;
    auto plugin = tovi::framework::make_dialog_plugin();

    tovi::test::NullApp app(&main_thread);
    app.app_context.services.save_dialog = [&](tovi::framework::SaveDialogOptions const& options) {
        return tovi::framework::gtk_save_file_dialog(main_thread, options);
    };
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
        main_thread.dispatch([] { gtk_main_quit(); });
    });
    gtk_main();
    return 0;
}
