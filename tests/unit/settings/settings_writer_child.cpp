// Rewrites the settings in $XDG_DATA_HOME through the command, alternating two records
// with texts of different lengths, until it is killed.
#include "settings/settings.h"
#include "settings/settings_commands.h"
#include "test_support/null_app.h"

#include <cstdio>
#include <string>

int main()
{
    tovi::test::NullApp app;
    auto settings = tovi::settings_to_json(tovi::default_settings());
    for (long index = 0;; ++index) {
        settings["accentColor"] = index % 2 ? std::string(4000, 'a') : std::string("#") + std::to_string(index);
        settings["showRecordButton"] = index % 2 == 1;
        nlohmann::ordered_json args { { "settings", settings } };
        tovi::framework::CommandArgs command("set_settings", args, "main", app);
        if (auto written = tovi::set_settings(command); !written) {
            std::fprintf(stderr, "%s\n", written.error().c_str());
            return 3;
        }
    }
}
