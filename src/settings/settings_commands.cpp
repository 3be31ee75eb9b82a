/*
 * Answers the commands that read or change the settings and the keybinds. Readers load the stored
 * values and reply with JSON, while writers take values from the arguments and reply null once
 * written. TRY ends a command at its first error, which becomes the reply.
 */
#include "settings/settings_commands.h"

#include "framework/try.h"
#include "settings/settings.h"

namespace tovi {

framework::CommandResult get_settings(framework::CommandArgs const& args)
{
    auto settings = TRY(load_settings(args.app()));
    return settings_to_json(settings);
}

framework::CommandResult set_settings(framework::CommandArgs const& args)
{
    auto settings = TRY(args.required("settings", read_settings_value));
    TRY(write_settings(args.app(), settings));
    return nullptr;
}

framework::CommandResult get_keybinds(framework::CommandArgs const& args)
{
    auto keybinds = TRY(load_keybinds(args.app()));
    return keybinds_to_json(keybinds);
}

framework::CommandResult set_keybind(framework::CommandArgs const& args)
{
    auto name = TRY(args.required_string("name"));
    auto accelerator = TRY(args.required_string("accelerator"));
    // The path comes first, so even a rejected name leaves the directory behind.
    TRY(keybinds_file_path(args.app()));
    // The whole set is loaded, one entry replaced and the whole set written back, so the other
    // keybinds keep their values. An unknown name returns before the write.
    auto keybinds = TRY(load_keybinds(args.app()));
    if (name == "micRecord")
        keybinds.mic_record = std::move(accelerator);
    else if (name == "reset")
        keybinds.reset = std::move(accelerator);
    else if (name == "quit")
        keybinds.quit = std::move(accelerator);
    else
        return std::unexpected("Unknown keybind: " + name);
    TRY(write_keybinds(args.app(), keybinds));
    return nullptr;
}

}
