#include "settings/settings_commands.h"

#include "settings/settings.h"

namespace tovi {

framework::CommandResult get_settings(framework::CommandArgs const& args)
{
    auto settings = load_settings(args.app());
    if (!settings)
        return std::unexpected(settings.error());
    return settings_to_json(*settings);
}

framework::CommandResult set_settings(framework::CommandArgs const& args)
{
    auto settings = args.required("settings", read_settings_value);
    if (!settings)
        return std::unexpected(settings.error());
    if (auto written = write_settings(args.app(), *settings); !written)
        return std::unexpected(written.error());
    return nullptr;
}

framework::CommandResult get_keybinds(framework::CommandArgs const& args)
{
    auto keybinds = load_keybinds(args.app());
    if (!keybinds)
        return std::unexpected(keybinds.error());
    return keybinds_to_json(*keybinds);
}

framework::CommandResult set_keybind(framework::CommandArgs const& args)
{
    auto name = args.required_string("name");
    if (!name)
        return std::unexpected(name.error());
    auto accelerator = args.required_string("accelerator");
    if (!accelerator)
        return std::unexpected(accelerator.error());
    // The path comes first, so even a rejected name leaves the directory behind.
    if (auto path = keybinds_file_path(args.app()); !path)
        return std::unexpected(path.error());
    auto keybinds = load_keybinds(args.app());
    if (!keybinds)
        return std::unexpected(keybinds.error());
    if (*name == "micRecord")
        keybinds->mic_record = std::move(*accelerator);
    else if (*name == "reset")
        keybinds->reset = std::move(*accelerator);
    else if (*name == "quit")
        keybinds->quit = std::move(*accelerator);
    else
        return std::unexpected("Unknown keybind: " + *name);
    if (auto written = write_keybinds(args.app(), *keybinds); !written)
        return std::unexpected(written.error());
    return nullptr;
}

}
