#pragma once

#include "framework/app.h"
#include "framework/bridge_message.h"
#include "framework/command.h"
#include "framework/desktop/application.h"
#include "framework/desktop/byte_transfers.h"
#include "framework/desktop/pending_reply.h"
#include "framework/desktop/plugin_table.h"
#include "framework/desktop/theme_watcher.h"
#include "framework/desktop/window_set.h"
#include "framework/serial_queue.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// The native side of the script bridge. Each request of a page is checked against the
// permission grant and goes to the bridge's own commands (parts of a reply's bytes, an
// embedded file), to a plugin ("plugin:NAME|COMMAND"), or else to the program's command
// handler; its reply goes back to the calling view only. Main thread, but for the plugins,
// which run on the runtime's workers, and the reading of large messages.
class BridgeRouter {
public:
    BridgeRouter(AppHandle& app, PluginTable& plugins, ByteTransfers& transfers, WindowSet& windows,
                 ThemeWatcher const& theme, CommandHook invoke_handler);

    // Puts the bridge into the pages of a window's view: the page script and the message
    // handler whose requests come here. Call before the view loads a page.
    void install(WebKitWebView* view, std::string const& window_label);

private:
    // What a message handler knows about the view it serves.
    struct ViewBinding {
        BridgeRouter* router;
        std::string window_label;
        WebKitWebView* view;
    };

    // A page's request as it came: from which window and page, at which address, and where
    // its reply goes.
    struct Arrival {
        std::string window_label;
        std::uint64_t page;
        std::string page_uri;
        std::shared_ptr<PendingReply> pending;
    };

    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data);
    void decode(Arrival arrival, std::string text);
    void route(Arrival arrival, std::expected<BridgeMessage, std::string> message);
    CommandResult read_asset_bytes(nlohmann::ordered_json const& args) const;
    void invoke_plugin(CommandRequest request, std::uint64_t page);
    CommandResult event_command(std::string const& command, nlohmann::ordered_json const& args);
    CommandResult window_command(std::string const& command, std::string const& window_label);

    AppHandle& m_app;
    PluginTable& m_plugins;
    ByteTransfers& m_transfers;
    WindowSet& m_windows;
    ThemeWatcher const& m_theme;
    CommandHook m_invoke_handler;
    SerialQueue m_decoder;
    // Messages handed to the decoder whose requests have not been routed yet. Main thread.
    std::size_t m_decoding { 0 };
};

}
