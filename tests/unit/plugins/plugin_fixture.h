/*
 * Gives the plugin tests an application with a fixed identity, permissions and settings, and one
 * helper to send a command. The constructor fills the configuration, which a test may still change
 * before it makes its plugin, and call() then wraps the command, arguments, window and page into a
 * PluginCall with this app as the host.
 */
#pragma once

#include "framework/plugin.h"
#include "test_support/fake_app.h"

#include <string>

namespace tovi::test {

// A FakeApp whose context carries the application's grant scopes and plugin settings.
class PluginApp : public FakeApp {
public:
    PluginApp()
    {
        auto& config = app_context.config;
        config.identifier = "com.orvane.tovi";
        config.product_name = "Tovi";
        config.main_binary_name = "tovi";
        config.version = "4.7.74";
        // Opening through the shell depends on this setting as well as on the URL list below. A
        // test that clears it sees opening refused.
        config.plugins = { { "shell", { { "open", true } } } };
        config.grant.window_patterns = { "main", "record-button" };
        config.grant.shell_open_urls.allow = { "https://**", "http://**", "mailto:*", "tel:*",
                                               "x-apple.systempreferences:**", "ms-settings:**" };
        config.grant.fs_paths.allow = { "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG",
                                        "$APPCONFIG", "$APPCONFIG/**", "$APPDATA", "$APPDATA/**",
                                        "$APPLOCALDATA", "$APPLOCALDATA/**", "$APPCACHE", "$APPCACHE/**",
                                        "$APPLOG", "$APPLOG/**" };
        config.grant.fs_paths.deny = { "$APPLOCALDATA/EBWebView/**" };
        // Two of the program's own files, as the configuration protects them all.
        config.grant.fs_write_deny = { "$APPDATA/own.db", "$APPDATA/own-folder/**" };
    }

    framework::PluginResult call(framework::Plugin& plugin, std::string_view command,
                                 nlohmann::ordered_json const& args = nlohmann::ordered_json::object(),
                                 std::string_view window = "main", std::uint64_t page = 0)
    {
        return plugin.invoke(framework::PluginCall { command, args, window, *this, page });
    }
};

}
