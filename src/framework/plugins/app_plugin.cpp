#include "framework/plugins/app_plugin.h"

#include "framework/plugins/plugin_commands.h"

#include <array>
#include <fmt/format.h>
#include <string>

namespace tovi::framework {

namespace {

using Json = nlohmann::ordered_json;

class AppPlugin final : public Plugin {
public:
    std::string_view name() const override { return "app"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    static AppConfiguration const& config_of(PluginCall const& call) { return call.app.context().config; }

    // The entries capture nothing and reach the configuration through the call, so the plugin
    // keeps no changing state between calls.
    PluginCommands const m_commands {
        { "version", [](PluginCall const& call) { return Json(config_of(call).version); } },
        { "name", [](PluginCall const& call) { return Json(config_of(call).product_name); } },
        { "identifier", [](PluginCall const& call) { return Json(config_of(call).identifier); } },
        { "framework_version", [](PluginCall const&) { return Json(std::string(FRAMEWORK_VERSION)); } },
        { "bundle_type", [](PluginCall const&) { return Json(nullptr); } },
        { "supports_multiple_windows", [](PluginCall const&) { return Json(true); } },
        { "register_listener", [](PluginCall const&) { return Json(nullptr); } },
        { "remove_listener", [](PluginCall const&) { return Json(nullptr); } },
    };
};

// Owns its name, because name() returns a view that must stay valid as long as the plugin lives.
class UnsupportedPlugin final : public Plugin {
public:
    explicit UnsupportedPlugin(std::string name)
        : m_name(std::move(name))
    {
    }
    std::string_view name() const override { return m_name; }
    PluginResult invoke(PluginCall const& call) override
    {
        return std::unexpected(fmt::format("{} command {} is not supported on this platform", m_name, call.command));
    }

private:
    std::string m_name;
};

}

std::unique_ptr<Plugin> make_app_plugin() { return std::make_unique<AppPlugin>(); }

PluginList make_unsupported_framework_plugins()
{
    // The array size must match the list: a larger one would add plugins with empty names.
    static constexpr std::array<std::string_view, 7> NAMES { "menu", "tray", "image", "path", "resources", "webview", "window" };
    PluginList plugins;
    for (auto name : NAMES)
        plugins.push_back(std::make_unique<UnsupportedPlugin>(std::string(name)));
    return plugins;
}

}
