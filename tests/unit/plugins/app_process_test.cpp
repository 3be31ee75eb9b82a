/*
 * Sends commands to the app, process and unsupported-platform plugins through a PluginApp and
 * checks the answers or error texts, then checks version ordering directly on parse_version. Each
 * plugin test builds its own PluginApp, so the configuration and the recorded exit code start
 * fresh.
 */
#include "framework/plugins/app_plugin.h"
#include "framework/plugins/process_plugin.h"
#include "framework/plugins/updater_version.h"
#include "plugin_fixture.h"

#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

TEST(AppPlugin, AnswersTheConfiguration)
{
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_app_plugin();
    // The expected values repeat what the PluginApp constructor writes into the configuration, so
    // the two must change together.
    EXPECT_EQ(*app.call(*plugin, "version"), Json("4.7.74"));
    EXPECT_EQ(*app.call(*plugin, "name", Json::object(), "record-button"), Json("Tovi"));
    EXPECT_EQ(*app.call(*plugin, "identifier"), Json("com.orvane.tovi"));
    EXPECT_EQ(*app.call(*plugin, "supports_multiple_windows"), Json(true));
    EXPECT_EQ(*app.call(*plugin, "register_listener", { { "event", "x" }, { "handler", 1 } }), Json(nullptr));
    EXPECT_TRUE(app.call(*plugin, "framework_version").has_value());
}

TEST(UnsupportedPlugins, AnswerAClearError)
{
    tovi::test::PluginApp app;
    auto plugins = tovi::framework::make_unsupported_framework_plugins();
    ASSERT_EQ(plugins.size(), 7u);
    // The test relies on the list's order: its last plugin has to be the one that answers window
    // commands.
    auto answer = app.call(*plugins.back(), "theme");
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "window command theme is not supported on this platform");
}

TEST(ProcessPlugin, ExitRequestsTheCode)
{
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_process_plugin();
    ASSERT_TRUE(app.call(*plugin, "exit", { { "code", 3 } }));
    EXPECT_EQ(app.exit_code, 3);
    // Without a code the request is for 0. The app still holds 3 from the call above, so the check
    // shows that this call wrote the value.
    ASSERT_TRUE(app.call(*plugin, "exit"));
    EXPECT_EQ(app.exit_code, 0);
}

TEST(UpdaterVersion, OrdersLikeSemanticVersions)
{
    using tovi::framework::updater::parse_version;
    // Plain text comparison would fail here: 4.7.10 must follow 4.7.9, and beta.11 must follow
    // beta.2. A numeric identifier ranks below a word, and a longer pre-release ranks above its
    // own prefix.
    std::vector<std::pair<std::string, std::string>> const ascending {
        { "4.7.74", "4.7.75" }, { "4.7.74", "4.8.0" },          { "4.7.74", "5.0.0" },
        { "4.7.9", "4.7.10" },  { "4.8.0-beta.1", "4.8.0" },    { "4.8.0-alpha", "4.8.0-beta" },
        { "4.8.0-beta.2", "4.8.0-beta.11" }, { "4.8.0-1", "4.8.0-alpha" }, { "4.8.0-beta", "4.8.0-beta.1" },
    };
    for (auto const& [lower, higher] : ascending) {
        auto a = parse_version(lower);
        auto b = parse_version(higher);
        ASSERT_TRUE(a && b) << lower << " " << higher;
        EXPECT_LT(*a, *b) << lower << " < " << higher;
    }
    // A leading v and the build part after the plus sign do not count in the comparison.
    EXPECT_EQ(*parse_version("v4.7.74+build.5"), *parse_version("4.7.74"));
    for (std::string bad : { "4.7", "4.7.74.1", "04.7.74", "a.b.c", "4.7.74-", "" })
        EXPECT_FALSE(parse_version(bad).has_value()) << bad;
}

}
