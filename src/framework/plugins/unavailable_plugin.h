#pragma once

#include "framework/plugin.h"

#include <fmt/format.h>
#include <string>

namespace tovi::framework {

// Stands in for a plugin that this build does not provide yet: every command answers an
// error that says so.
class UnavailablePlugin final : public Plugin {
public:
    explicit UnavailablePlugin(std::string name)
        : m_name(std::move(name))
    {
    }
    std::string_view name() const override { return m_name; }
    PluginResult invoke(PluginCall const& call) override
    {
        return std::unexpected(fmt::format("plugin {} is not available yet (command {})", m_name, call.command));
    }

private:
    std::string m_name;
};

}
