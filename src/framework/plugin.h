#pragma once

#include "framework/app.h"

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
};

using PluginList = std::vector<std::unique_ptr<Plugin>>;

}
