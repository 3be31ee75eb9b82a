#include "framework/plugins/clipboard_manager_plugin.h"

#include "framework/plugins/plugin_commands.h"
#include "framework/try.h"

#include <gtk/gtk.h>

namespace tovi::framework {

namespace {

// Writes text to the desktop's clipboard through GTK, on the main thread that owns it.
class ClipboardManagerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard-manager"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    static PluginResult write_text(PluginCall const& call)
    {
        auto text = TRY(arguments_of(call).required_string("text"));
        return call.app.main_thread().run([&]() -> PluginResult {
            if (!gdk_display_get_default())
                return std::unexpected(std::string("the clipboard is not available: no display"));
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
            // Hands the text to a clipboard manager, where one runs, so it outlives the program.
            gtk_clipboard_store(clipboard);
            return nullptr;
        });
    }

    PluginCommands const m_commands { { "write_text", write_text } };
};

}

std::unique_ptr<Plugin> make_clipboard_manager_plugin() { return std::make_unique<ClipboardManagerPlugin>(); }

}
