#pragma once

#include "framework/app.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tovi::framework {

struct PluginCall {
    std::string_view command; // the part after "|"
    nlohmann::ordered_json const& args;
    std::string_view window_label;
    AppHandle& app;
    // The page that made the call: a number of its own for each page a window loads, in
    // the order they are loaded.
    std::uint64_t page { 0 };
};

using PluginResult = std::expected<nlohmann::ordered_json, std::string>;

// A framework plugin, addressed from pages as "plugin:NAME|COMMAND". invoke() runs on a
// runtime worker after the permission grant has allowed the call.
class Plugin {
public:
    virtual ~Plugin() = default;
    virtual std::string_view name() const = 0;
    // Called once on the main thread when the application is built, before the start-up hook.
    virtual VoidResult setup(AppHandle&) { return {}; }
    virtual PluginResult invoke(PluginCall const& call) = 0;
    // Called on the main thread once a window's page has gone (navigation, reload, window
    // closed, web process ended): what the plugin holds for that page can be let go.
    virtual void page_closed(std::string_view /*window_label*/, std::uint64_t /*page*/) { }
};

using PluginList = std::vector<std::unique_ptr<Plugin>>;

}
