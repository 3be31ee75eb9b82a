#include "framework/desktop/bridge_router.h"

#include "framework/acl.h"
#include "framework/asset_server.h"
#include "framework/bridge_message.h"
#include "framework/desktop/embedded_scripts.h"
#include "framework/desktop/page_scripts.h"
#include "framework/desktop/window_queries.h"
#include "framework/runtime.h"
#include "framework/try.h"

#include <exception>
#include <fmt/format.h>
#include <optional>
#include <string_view>
#include <vector>

namespace tovi::framework::desktop {

namespace {

using Json = nlohmann::ordered_json;

// The name bridge.js posts its requests to.
constexpr char const* MESSAGE_HANDLER = "tovi";
// The page's request for the next part of a reply's bytes; bridge.js sends it.
constexpr std::string_view BYTES_PART_COMMAND = "__tovi_bytes_part";
// The page's request for the bytes of one embedded file; bridge.js sends it.
constexpr std::string_view ASSET_COMMAND = "__tovi_asset";
// Messages up to this size are read on the main thread when nothing is being read before
// them: they take well under a millisecond there, and save the trip to a worker and back.
constexpr std::size_t MAX_MAIN_THREAD_MESSAGE = std::size_t(64) << 10;

struct PluginKey {
    std::string plugin;
    std::string command;
};

// "plugin:NAME|COMMAND" split at its first bar.
std::optional<PluginKey> parse_plugin_key(std::string_view key)
{
    constexpr std::string_view PREFIX = "plugin:";
    if (!key.starts_with(PREFIX))
        return std::nullopt;
    key.remove_prefix(PREFIX.size());
    auto const bar = key.find('|');
    if (bar == std::string_view::npos)
        return std::nullopt;
    return PluginKey { std::string(key.substr(0, bar)), std::string(key.substr(bar + 1)) };
}

std::string not_found_text(std::string_view command) { return fmt::format("Command {} not found", command); }

}

BridgeRouter::BridgeRouter(AppHandle& app, PluginTable& plugins, ByteTransfers& transfers, WindowSet& windows,
                           ThemeWatcher const& theme, CommandHook invoke_handler)
    : m_app(app)
    , m_plugins(plugins)
    , m_transfers(transfers)
    , m_windows(windows)
    , m_theme(theme)
    , m_invoke_handler(std::move(invoke_handler))
    , m_decoder(Runtime::instance())
{
}

// The handler lives in the bridge's own script world, where only the relay script of the top
// frame can reach it; the page talks to the relay (see bridge_relay.js).
void BridgeRouter::install(WebKitWebView* view, std::string const& window_label)
{
    WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
    add_document_start_script(manager, bridge_relay_script(), BRIDGE_WORLD);
    add_document_start_script(manager, bridge_script());
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, MESSAGE_HANDLER, BRIDGE_WORLD);
    auto* binding = new ViewBinding { this, window_label, view };
    g_signal_connect_data(manager, fmt::format("script-message-with-reply-received::{}", MESSAGE_HANDLER).c_str(),
                          G_CALLBACK(&BridgeRouter::on_script_message), binding,
                          [](gpointer data, GClosure*) { delete static_cast<ViewBinding*>(data); }, GConnectFlags(0));
}

gboolean BridgeRouter::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                         gpointer data)
{
    auto* binding = static_cast<ViewBinding*>(data);
    auto* self = binding->router;
    std::uint64_t const page = self->m_windows.current_page(binding->window_label).value_or(0);
    auto park = [self, label = binding->window_label, page](Json::binary_t bytes) {
        return self->m_transfers.park(label, page, std::move(bytes));
    };
    auto pending = std::make_shared<PendingReply>(self->m_app.main_thread(), reply, jsc_value_get_context(value),
                                                  std::move(park));
    // The bridge script sends its request as JSON text: the engine's own conversion of a
    // script value recurses once per level, and a page decides how deep its values go.
    if (!jsc_value_is_string(value)) {
        pending->answer(std::unexpected(std::string("invalid bridge message")));
        return TRUE;
    }
    char const* address = webkit_web_view_get_uri(binding->view);
    Arrival arrival { binding->window_label, page, address ? address : "", std::move(pending) };
    char* text = jsc_value_to_string(value);
    std::string message = text ? text : "";
    g_free(text);
    self->decode(std::move(arrival), std::move(message));
    return TRUE;
}

// A large message is read on a worker, so that the windows go on while it is; the requests
// of the pages are routed in the order they came all the same, a small one after a large one
// included.
void BridgeRouter::decode(Arrival arrival, std::string text)
{
    if (m_decoding == 0 && text.size() <= MAX_MAIN_THREAD_MESSAGE) {
        route(std::move(arrival), decode_bridge_message(text));
        return;
    }
    ++m_decoding;
    m_decoder.push([this, arrival = std::move(arrival), text = std::move(text)]() mutable {
        auto message = decode_bridge_message(text);
        std::string().swap(text);
        m_app.main_thread().dispatch([this, arrival = std::move(arrival), message = std::move(message)]() mutable {
            --m_decoding;
            route(std::move(arrival), std::move(message));
        });
    });
}

void BridgeRouter::route(Arrival arrival, std::expected<BridgeMessage, std::string> message)
{
    auto pending = std::move(arrival.pending);
    if (!message) {
        pending->answer(std::unexpected(std::move(message.error())));
        return;
    }
    CommandRequest request;
    request.command = std::move(message->command);
    request.args = std::move(message->args);
    request.window_label = std::move(arrival.window_label);
    request.reply = [pending](CommandResult result) { pending->answer(std::move(result)); };

    auto const& grant = m_app.context().config.grant;
    if (auto refusal = acl::bridge_refusal(grant, request.command, request.window_label, arrival.page_uri)) {
        request.reply(std::unexpected(std::move(*refusal)));
        return;
    }
    auto const page = arrival.page;
    if (request.command == BYTES_PART_COMMAND) {
        request.reply(m_transfers.next_part(request.window_label, page, request.args));
        return;
    }
    if (request.command == ASSET_COMMAND) {
        request.reply(read_asset_bytes(request.args));
        return;
    }
    if (request.command.starts_with("plugin:")) {
        invoke_plugin(std::move(request), page);
        return;
    }
    if (!m_invoke_handler || !m_invoke_handler(request, m_app))
        request.reply(std::unexpected(not_found_text(request.command)));
}

// The engine's media player cannot load the own scheme, and the policy keeps fetch() off
// the own origin, so a page that plays an embedded sound asks for its bytes here.
CommandResult BridgeRouter::read_asset_bytes(Json const& args) const
{
    auto const* given = args.is_object() && args.contains("path") ? &args["path"] : nullptr;
    if (!given || !given->is_string())
        return std::unexpected(std::string("invalid args `path` for command `asset`: expected a string"));
    auto bytes = TRY(assets::read_asset(m_app.context().assets, given->get<std::string>()));
    return Json::binary(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

// Called once the grant has allowed the call, so the key is a granted "plugin:NAME|COMMAND".
// Events and window queries are the bridge's own and answered here, on the main thread, for
// the calling window; every other plugin runs on a worker.
void BridgeRouter::invoke_plugin(CommandRequest request, std::uint64_t page)
{
    auto key = parse_plugin_key(request.command);
    if (!key) {
        request.reply(std::unexpected(not_found_text(request.command)));
        return;
    }
    if (key->plugin == "event") {
        request.reply(event_command(key->command, request.args));
        return;
    }
    if (key->plugin == "window") {
        request.reply(window_command(key->command, request.window_label));
        return;
    }
    Plugin* plugin = m_plugins.find(key->plugin);
    if (!plugin) {
        request.reply(std::unexpected(not_found_text(request.command)));
        return;
    }
    Runtime::instance().spawn(
        [this, plugin, command = std::move(key->command), page, request = std::move(request)]() mutable {
            PluginResult result;
            try {
                PluginCall call { command, request.args, request.window_label, m_app, page };
                result = plugin->invoke(call);
            } catch (std::exception const& error) {
                result = std::unexpected(std::string(error.what()));
            }
            request.reply(std::move(result));
        });
}

// Listening is kept in the page; emitting goes to every window, the sender's included.
CommandResult BridgeRouter::event_command(std::string const& command, Json const& args)
{
    if (command == "emit" || command == "emit_to") {
        if (!args.is_object() || !args.contains("event") || !args["event"].is_string())
            return std::unexpected(std::string("invalid args `event` for command `emit`: missing event name"));
        auto payload = args.contains("payload") ? args["payload"] : Json();
        m_app.emit(args["event"].get<std::string>(), payload);
        return Json();
    }
    if (command == "listen" || command == "unlisten")
        return Json();
    return std::unexpected(not_found_text(fmt::format("plugin:event|{}", command)));
}

CommandResult BridgeRouter::window_command(std::string const& command, std::string const& window_label)
{
    Window* window = m_windows.find(window_label);
    if (!window)
        return std::unexpected(std::string("window not found"));
    return answer_window_query(command, GTK_WINDOW(window->window), m_theme.prefers_dark());
}

}
