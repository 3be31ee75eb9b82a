/*
 * Tests what the os plugin reports and which plugins the registry builds. The version and locale
 * rules are checked as plain functions on fixed text, then the commands are called through the
 * plugin against a fake app.
 */
#include "framework/plugins/os_plugin.h"
#include "framework/plugins/registry.h"
#include "test_support/fake_app.h"

#include <gtest/gtest.h>

using namespace tovi::framework;

TEST(OsPlugin, VersionFromOsReleaseThenKernelThenUnknown)
{
    // The quotes around the value are removed, and the kernel version is ignored while VERSION_ID
    // is present.
    EXPECT_EQ(os_version_from("NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n", "6.1.0"), "12");
    EXPECT_EQ(os_version_from("VERSION_ID=24.04\n", std::nullopt), "24.04");
    EXPECT_EQ(os_version_from("NAME=Arch\n", "6.9.1-arch1"), "6.9.1-arch1");
    EXPECT_EQ(os_version_from(std::nullopt, std::nullopt), "Unknown");
}

TEST(OsPlugin, LocaleTags)
{
    // The part from the dot or the at sign is dropped and the underscore becomes a hyphen. C and
    // POSIX name no language, so they give no tag.
    EXPECT_EQ(locale_tag("en_US.UTF-8"), "en-US");
    EXPECT_EQ(locale_tag("de_DE@euro"), "de-DE");
    EXPECT_EQ(locale_tag("C.UTF-8"), std::nullopt);
    EXPECT_EQ(locale_tag("POSIX"), std::nullopt);
}

TEST(OsPlugin, AnswersEveryGrantedCommand)
{
    tovi::test::FakeApp app;
    auto plugin = make_os_plugin();
    nlohmann::ordered_json none = nlohmann::ordered_json::object();
    auto call = [&](std::string_view command) { return plugin->invoke(PluginCall { command, none, "main", app }); };
    EXPECT_EQ(*call("platform"), "linux");
    EXPECT_EQ(*call("os_type"), "linux");
    EXPECT_EQ(*call("family"), "unix");
    EXPECT_EQ(*call("arch"), "x86_64");
    EXPECT_EQ(*call("exe_extension"), "");
    // These two answers depend on the machine, so the version is only checked for its type and the
    // locale for success.
    EXPECT_TRUE(call("version")->is_string());
    EXPECT_TRUE(call("locale"));
    EXPECT_FALSE(call("hostname"));
}

TEST(PluginRegistry, ElevenPluginsInSetUpOrder)
{
    auto plugins = make_plugins();
    std::vector<std::string_view> names;
    for (auto const& plugin : plugins)
        names.push_back(plugin->name());
    // The comparison is ordered: moving a plugin in the list fails the test just as adding or
    // removing one does.
    EXPECT_EQ(names, (std::vector<std::string_view> { "log", "shell", "fs", "dialog", "notification",
                                                      "clipboard-manager", "process", "os", "store",
                                                      "global-shortcut", "updater" }));
}
