// Runs the updater and process plugins as a page would, in a process whose executable sits
// in the install folder that the updater replaces:
//   tovi check|install|install-and-restart|download-then-install --endpoint URL... --pubkey KEY
//        --current VERSION [--header NAME=VALUE]...
// (the test copies this program into the install folder under the main executable's name).
// Prints the check's answer, each progress message sent to the page's channel, and then
// {"result": ...} or {"error": "..."}, as JSON lines. install-and-restart then calls
// plugin:process|restart, which starts whatever the install folder now holds.
#include "framework/plugins/process_plugin.h"
#include "framework/plugins/updater_plugin.h"
#include "test_support/fake_app.h"

#include <cstdio>
#include <string>

using Json = nlohmann::ordered_json;

namespace {

void print(Json const& line)
{
    std::printf("%s\n", line.dump().c_str());
    std::fflush(stdout);
}

int fail(std::string const& text)
{
    print({ { "error", text } });
    return 1;
}

// Delivers channel messages by printing them, as they arrive.
class ProbeApp : public tovi::test::FakeApp {
public:
    void send_to_callback(std::string_view window_label, std::uint64_t callback_id, Json const& payload) override
    {
        print({ { "window", window_label }, { "channel", callback_id }, { "message", payload } });
    }
};

}

int main(int argc, char** argv)
{
    tovi::framework::set_restart_arguments(argc, argv);
    if (argc < 2)
        return fail("usage: tovi check|install|install-and-restart OPTIONS");
    std::string const mode = argv[1];
    ProbeApp app;
    auto& config = app.app_context.config;
    config.main_binary_name = "tovi";
    Json endpoints = Json::array();
    Json headers = Json::array();
    std::string pubkey;
    for (int index = 2; index + 1 < argc; index += 2) {
        std::string const option = argv[index];
        std::string const value = argv[index + 1];
        if (option == "--endpoint")
            endpoints.push_back(value);
        else if (option == "--pubkey")
            pubkey = value;
        else if (option == "--current")
            config.version = value;
        else if (option == "--header") {
            auto equals = value.find('=');
            headers.push_back(Json::array({ value.substr(0, equals), value.substr(equals + 1) }));
        } else
            return fail("unknown option " + option);
    }
    config.plugins["updater"] = { { "endpoints", endpoints }, { "pubkey", pubkey } };

    auto updater = tovi::framework::make_updater_plugin();
    auto process = tovi::framework::make_process_plugin();
    auto call = [&](tovi::framework::Plugin& plugin, std::string_view command, Json const& args) {
        return plugin.invoke(tovi::framework::PluginCall { command, args, "main", app });
    };

    Json check_args = Json::object();
    if (!headers.empty())
        check_args["headers"] = headers;
    auto update = call(*updater, "check", check_args);
    if (!update)
        return fail(update.error());
    if (update->is_null() || mode == "check") {
        print({ { "result", *update } });
        return 0;
    }
    Json const download_args { { "onEvent", "__CHANNEL__:7" }, { "rid", (*update)["rid"] } };
    if (mode == "download-then-install") {
        // The page's other way: install on a later call what download fetched; a second
        // download replaces the first.
        Json const install_args { { "rid", (*update)["rid"] } };
        auto early = call(*updater, "install", install_args);
        print({ { "early_install", early ? Json("installed") : Json(early.error()) } });
        for (int round = 0; round < 2; ++round) {
            if (auto fetched = call(*updater, "download", download_args); !fetched)
                return fail(fetched.error());
        }
        if (auto installed = call(*updater, "install", install_args); !installed)
            return fail(installed.error());
        print({ { "result", "installed" } });
        return 0;
    }
    auto installed = call(*updater, "download_and_install", download_args);
    if (!installed)
        return fail(installed.error());
    print({ { "result", "installed" } });
    if (mode == "install-and-restart") {
        auto restarted = call(*process, "restart", Json::object());
        return fail(restarted ? "restart returned" : restarted.error());
    }
    return 0;
}
