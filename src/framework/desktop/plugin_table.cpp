/*
 * Owns the plugins, finds them by name and passes set-up and page-closed notices to them in list
 * order. The name map points at plugins that the list keeps alive.
 */
#include "framework/desktop/plugin_table.h"

#include "framework/plugins/app_plugin.h"

#include <fmt/format.h>

namespace tovi::framework::desktop {

PluginTable::PluginTable(PluginList registered)
    : m_plugins(std::move(registered))
{
    m_plugins.push_back(make_app_plugin());
    for (auto& plugin : make_unsupported_framework_plugins())
        m_plugins.push_back(std::move(plugin));
    // try_emplace keeps the first entry for a name, so a registered plugin wins over a framework
    // one. The later one stays in the list and still gets set_up and page_closed.
    for (auto const& plugin : m_plugins)
        m_by_name.try_emplace(std::string(plugin->name()), plugin.get());
}

Plugin* PluginTable::find(std::string_view name) const
{
    auto found = m_by_name.find(name);
    return found == m_by_name.end() ? nullptr : found->second;
}

VoidResult PluginTable::set_up(AppHandle& app)
{
    for (auto& plugin : m_plugins) {
        // Plugins set up before a failure stay set up, and those after it are not reached.
        if (auto result = plugin->setup(app); !result)
            return std::unexpected(fmt::format("plugin {} failed to set up: {}", plugin->name(), result.error()));
    }
    return {};
}

void PluginTable::page_closed(std::string_view window_label, std::uint64_t page)
{
    for (auto& plugin : m_plugins)
        plugin->page_closed(window_label, page);
}

}
