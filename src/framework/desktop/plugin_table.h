#pragma once

#include "framework/plugin.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace tovi::framework::desktop {

// The plugins that pages reach as "plugin:NAME|COMMAND", found by name: the registered
// ones, then the framework's own (app, and those this platform does not support). A name
// is served by the first plugin that takes it.
class PluginTable {
public:
    explicit PluginTable(PluginList registered);

    // Null when no plugin has that name.
    Plugin* find(std::string_view name) const;

    // Sets up every plugin, in order; the first failure ends it. Main thread.
    VoidResult set_up(AppHandle& app);

    // Tells every plugin that a window's page has gone. Main thread.
    void page_closed(std::string_view window_label, std::uint64_t page);

private:
    PluginList m_plugins;
    std::map<std::string, Plugin*, std::less<>> m_by_name;
};

}
