/*
 * Answers the shell plugin's one command, which opens a URL in the desktop's default program. A
 * call passes from invoke through the command table to open, which reads the arguments, checks the
 * configuration and the granted scope, and then asks GIO to launch the handler. The plugin keeps
 * no state between calls, and the first step that fails ends the call with its error text.
 */
#include "framework/plugins/shell_plugin.h"

#include "framework/acl.h"
#include "framework/log.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/try.h"

#include <fmt/format.h>
#include <gio/gio.h>

namespace tovi::framework {

namespace {

// Hands the URL to the desktop's default handler for its scheme. The URL never becomes
// part of a command line: GIO looks the handler up and passes the URL as one argument.
std::expected<void, std::string> open_with_default_handler(std::string const& url)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
        // The message is copied before the GError is freed, because the error owns its text.
        std::string text = error ? error->message : "unknown error";
        if (error)
            g_error_free(error);
        return std::unexpected(fmt::format("Failed to open {}: {}", url, text));
    }
    return {};
}

class ShellPlugin final : public Plugin {
public:
    std::string_view name() const override { return "shell"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    static PluginResult open(PluginCall const& call)
    {
        auto const args = arguments_of(call);
        auto path = TRY(args.required_string("path"));
        auto with = TRY(args.optional("with", json_reader::read_string));
        if (with)
            return std::unexpected(std::string("opening with a named program is not supported; the default handler is used"));
        auto const& config = call.app.context().config;
        // Missing settings read as an empty object and open then defaults to false, so opening has
        // to be switched on with {"shell": {"open": true}} among the plugin settings.
        auto shell = config.plugins.is_object() ? config.plugins.value("shell", nlohmann::ordered_json::object())
                                                : nlohmann::ordered_json::object();
        if (!shell.is_object() || !shell.value("open", false))
            return std::unexpected(std::string("the shell plugin may not open anything in this build"));
        if (!acl::shell_url_allowed(config.grant, path))
            return std::unexpected(fmt::format("Refused to open {}: it is not allowed by the shell open scope", path));
        TRY(open_with_default_handler(path));
        return nlohmann::ordered_json(nullptr);
    }

    PluginCommands const m_commands { { "open", open } };
};

}

std::unique_ptr<Plugin> make_shell_plugin() { return std::make_unique<ShellPlugin>(); }

}
