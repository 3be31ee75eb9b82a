#include "framework/plugins/clipboard_manager_plugin.h"

#include "framework/command.h"
#include "framework/runtime.h"

#include <fmt/format.h>
#include <gtk/gtk.h>

namespace tovi::framework {

namespace {

// Writes text to the desktop's clipboard through GTK, on the main thread that owns it.
class ClipboardManagerPlugin final : public Plugin {
public:
    std::string_view name() const override { return "clipboard-manager"; }

    PluginResult invoke(PluginCall const& call) override
    {
        if (call.command != "write_text")
            return std::unexpected(fmt::format("Command plugin:clipboard-manager|{} not found", call.command));
        CommandArgs args(call.command, call.args, call.window_label, call.app);
        auto text = args.required_string("text");
        if (!text)
            return std::unexpected(text.error());
        return Runtime::instance().run_on_main([&]() -> PluginResult {
            if (!gdk_display_get_default())
                return std::unexpected(std::string("the clipboard is not available: no display"));
            GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
            gtk_clipboard_set_text(clipboard, text->data(), static_cast<gint>(text->size()));
            // Hands the text to a clipboard manager, where one runs, so it outlives the program.
            gtk_clipboard_store(clipboard);
            return nullptr;
        });
    }
};

}

std::unique_ptr<Plugin> make_clipboard_manager_plugin() { return std::make_unique<ClipboardManagerPlugin>(); }

}
