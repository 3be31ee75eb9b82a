// Runs the updater as the plugin would, without an application:
//   updater_probe check|install|install-and-restart --endpoint URL... --pubkey KEY
//                 --current VERSION --install-dir DIR --binary NAME [--header NAME=VALUE]...
// Prints each download event and then {"result": ...} or {"error": "..."} as JSON lines.
// install-and-restart replaces itself with DIR/NAME through the process plugin's restart.
#include "framework/plugins/process_plugin.h"
#include "framework/plugins/updater_plugin.h"

#include <cstdio>
#include <cstring>
#include <string>

using tovi::framework::updater::UpdaterSettings;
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

}

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("usage: updater_probe check|install|install-and-restart OPTIONS");
    std::string const mode = argv[1];
    UpdaterSettings settings;
    for (int index = 2; index + 1 < argc; index += 2) {
        std::string const option = argv[index];
        std::string const value = argv[index + 1];
        if (option == "--endpoint")
            settings.endpoints.push_back(value);
        else if (option == "--pubkey")
            settings.pubkey = value;
        else if (option == "--current")
            settings.current_version = value;
        else if (option == "--install-dir")
            settings.install_dir = value;
        else if (option == "--binary")
            settings.main_binary_name = value;
        else if (option == "--header") {
            auto equals = value.find('=');
            settings.headers.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else
            return fail("unknown option " + option);
    }

    auto found = tovi::framework::updater::check_for_update(settings);
    if (!found)
        return fail(found.error());
    if (!*found) {
        print({ { "result", nullptr } });
        return 0;
    }
    if (mode == "check") {
        print({ { "result", { { "version", (*found)->version }, { "currentVersion", (*found)->current_version } } } });
        return 0;
    }
    auto installed = tovi::framework::updater::download_and_install(settings, **found, print);
    if (!installed)
        return fail(installed.error());
    print({ { "result", "installed" } });
    if (mode == "install-and-restart") {
        tovi::framework::set_restart_command(settings.install_dir / settings.main_binary_name,
                                             { settings.main_binary_name, "--after-restart" });
        auto restarted = tovi::framework::restart_process();
        return fail(restarted ? "restart returned" : restarted.error());
    }
    return 0;
}
