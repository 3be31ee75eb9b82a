/*
 * Builds the script text that carries JSON to a page, and wraps the WebKit calls that run a script
 * once or at each document's start.
 */
#include "framework/desktop/page_scripts.h"

#include <fmt/format.h>

namespace tovi::framework::desktop {

using Json = nlohmann::ordered_json;

// An indent of -1 gives one compact line; false leaves non-ASCII characters as UTF-8.
std::string page_json(Json const& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// A page without the bridge's object (about:blank, say) lets both pass unheard.
std::string emit_script(std::string_view event, Json const& payload)
{
    // The name is dumped as JSON too, which quotes and escapes it: event a"b with payload 1
    // becomes __emit("a\"b",1).
    return fmt::format("window.__TOVI__&&window.__TOVI__.__emit({},{});", page_json(Json(event)), page_json(payload));
}

std::string callback_script(std::uint64_t callback_id, Json const& payload)
{
    return fmt::format("window.__TOVI__&&window.__TOVI__.__callback({},{});", callback_id, page_json(payload));
}

void run_page_script(WebKitWebView* view, std::string const& script)
{
    // With no callback given, the script's result or exception is not looked at.
    webkit_web_view_evaluate_javascript(view, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
}

void add_document_start_script(WebKitUserContentManager* manager, std::string_view source, char const* world)
{
    // A string_view need not end in a null, which the WebKit constructors rely on.
    std::string const text(source);
    WebKitUserScript* script
        = world ? webkit_user_script_new_for_world(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, nullptr, nullptr)
                : webkit_user_script_new(text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

}
