#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <webkit2/webkit2.h>

namespace tovi::framework::desktop {

// JSON text for a page. Invalid UTF-8 in a value is replaced rather than thrown on, so that
// no payload can abort a reply or an event.
std::string page_json(nlohmann::ordered_json const& value);

// The script that hands an event to the page's listeners.
std::string emit_script(std::string_view event, nlohmann::ordered_json const& payload);

// The script that hands `payload` to the page callback `callback_id`.
std::string callback_script(std::uint64_t callback_id, nlohmann::ordered_json const& payload);

// Runs a script in the view's page without waiting for it. Main thread.
void run_page_script(WebKitWebView* view, std::string const& script);

// The script world of the bridge's own scripts and message handlers. The scripts of a page,
// of any of its frames, run in the default world and cannot enter this one.
inline constexpr char const* BRIDGE_WORLD = "tovi-bridge";

// Has every page the manager's views load run `source` in its top frame before the page's
// own scripts, in the page's world or in the script world named. Main thread.
void add_document_start_script(WebKitUserContentManager* manager, std::string_view source, char const* world = nullptr);

}
