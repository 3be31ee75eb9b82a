/*
 * Sends names that are not commands to every plugin of the full list and expects the same error
 * wording from each, built from the plugin's own name and the text that was sent.
 */
#include "framework/plugins/app_plugin.h"
#include "framework/plugins/registry.h"
#include "plugin_fixture.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

TEST(PluginCommands, EveryPluginAnswersACommandItLacksInTheBridgesWords)
{
    tovi::test::PluginApp app;
    auto plugins = tovi::framework::make_plugins();
    plugins.push_back(tovi::framework::make_app_plugin());
    // The count includes the app plugin, which is added separately, so a new plugin in
    // make_plugins() changes this number.
    ASSERT_EQ(plugins.size(), 12u);
    for (auto& plugin : plugins) {
        // A known name in other letter case is no command either.
        for (std::string_view command : { "no_such_command", "Version", "OPEN", "" }) {
            auto answer = app.call(*plugin, command);
            ASSERT_FALSE(answer.has_value()) << plugin->name() << " " << command;
            EXPECT_EQ(answer.error(), fmt::format("Command plugin:{}|{} not found", plugin->name(), command));
        }
    }
}

}
