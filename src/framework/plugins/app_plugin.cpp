#include "framework/plugins/app_plugin.h"

#include <array>
#include <fmt/format.h>
#include <string>

namespace tovi::framework {

namespace {

using Json = nlohmann::ordered_json;

class AppPlugin final : public Plugin {
public:
    std::string_view name() const override { return "app"; }

    PluginResult invoke(PluginCall const& call) override
    {
        auto const& config = call.app.context().config;
        auto const command = call.command;
        if (command == "version")
            return Json(config.version);
        if (command == "name")
            return Json(config.product_name);
        if (command == "identifier")
            return Json(config.identifier);
        if (command == "framework_version")
            return Json(std::string(FRAMEWORK_VERSION));
        if (command == "bundle_type")
            return Json(nullptr);
        if (command == "supports_multiple_windows")
            return Json(true);
        if (command == "register_listener" || command == "remove_listener")
            return Json(nullptr);
        return std::unexpected(fmt::format("app command {} is not supported on this platform", command));
    }
};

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
    static constexpr std::array<std::string_view, 7> NAMES { "menu", "tray", "image", "path", "resources", "webview", "window" };
    PluginList plugins;
    for (auto name : NAMES)
        plugins.push_back(std::make_unique<UnsupportedPlugin>(std::string(name)));
    return plugins;
}

}
