/*
 * Declares the permission record and the commands that answer with it or with null. The commands
 * ignore their arguments.
 */
#pragma once

#include "framework/command.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace tovi {

/* An answer about one permission, as the page receives it through to_json. */
struct PermissionStatus {
    std::string status;
    std::string permission_type;
    /* Empty means that nothing is said about a prompt, which differs from false; it becomes null
       in JSON. */
    std::optional<bool> prompt_shown;
    /* Text for the reader of the record; the command carrying it still succeeds. */
    std::optional<std::string> error;
};

nlohmann::ordered_json to_json(PermissionStatus const& status);

PermissionStatus microphone_permission_status();
PermissionStatus accessibility_permission_status();

framework::CommandResult check_microphone_permission(framework::CommandArgs const& args);
framework::CommandResult request_microphone_permission(framework::CommandArgs const& args);
framework::CommandResult open_microphone_settings(framework::CommandArgs const& args);
framework::CommandResult check_accessibility_permission(framework::CommandArgs const& args);
framework::CommandResult request_accessibility_permission(framework::CommandArgs const& args);
framework::CommandResult open_accessibility_settings(framework::CommandArgs const& args);
framework::CommandResult open_keyboard_settings(framework::CommandArgs const& args);
framework::CommandResult get_fn_key_usage(framework::CommandArgs const& args);

}
