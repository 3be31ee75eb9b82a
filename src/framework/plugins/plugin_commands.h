#pragma once

#include "framework/command.h"
#include "framework/plugin.h"

#include <fmt/format.h>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tovi::framework {

// What a page hears for a command that its plugin does not have: the bridge's own answer
// for an unknown name, with the whole name the page called.
inline std::string unknown_plugin_command(std::string_view plugin, std::string_view command)
{
    return fmt::format("Command plugin:{}|{} not found", plugin, command);
}

// The named arguments of a plugin call, read with the bridge's error texts.
inline CommandArgs arguments_of(PluginCall const& call)
{
    return CommandArgs(call.command, call.args, call.window_label, call.app);
}

// A plugin's commands by name, declared once as a table. A plugin holding one cannot be
// copied, so a handler that refers to its plugin never outlives it.
class PluginCommands {
public:
    using Handler = std::function<PluginResult(PluginCall const&)>;

    PluginCommands(std::initializer_list<std::pair<std::string_view, Handler>> commands)
        : m_commands(commands)
    {
    }
    PluginCommands(PluginCommands const&) = delete;
    PluginCommands& operator=(PluginCommands const&) = delete;

    PluginResult invoke(std::string_view plugin, PluginCall const& call) const
    {
        for (auto const& [name, handler] : m_commands) {
            if (name == call.command)
                return handler(call);
        }
        return std::unexpected(unknown_plugin_command(plugin, call.command));
    }

private:
    std::vector<std::pair<std::string_view, Handler>> m_commands;
};

}
