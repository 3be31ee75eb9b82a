/*
 * Answers the page's permission commands with constant status records turned into JSON. Check and
 * request commands share one record per permission, so a request changes nothing and never shows a
 * prompt. The commands that would open settings open nothing: two return a record and the keyboard
 * one returns null.
 */
#include "permissions/permissions.h"

// None of these permissions is a separate grant on this platform: every answer is fixed
// and nothing is asked of the system.
namespace tovi {

nlohmann::ordered_json to_json(PermissionStatus const& status)
{
    // The ordered type keeps the keys in the order they are assigned. Both optional fields are
    // always written, as null when empty, so a reader finds the same four keys in every answer.
    nlohmann::ordered_json json;
    json["status"] = status.status;
    json["permission_type"] = status.permission_type;
    json["prompt_shown"] = status.prompt_shown ? nlohmann::ordered_json(*status.prompt_shown) : nullptr;
    json["error"] = status.error ? nlohmann::ordered_json(*status.error) : nullptr;
    return json;
}

PermissionStatus microphone_permission_status() { return { "not-applicable", "microphone", std::nullopt, std::nullopt }; }

PermissionStatus accessibility_permission_status()
{
    return { "not-applicable", "accessibility", std::nullopt, std::nullopt };
}

namespace {
framework::CommandResult reply(PermissionStatus const& status) { return to_json(status); }
}

framework::CommandResult check_microphone_permission(framework::CommandArgs const&)
{
    return reply(microphone_permission_status());
}

framework::CommandResult request_microphone_permission(framework::CommandArgs const&)
{
    return reply(microphone_permission_status());
}

framework::CommandResult open_microphone_settings(framework::CommandArgs const&)
{
    // The hint travels in the error field, yet the command itself succeeds; a caller has to read
    // the record to see it.
    return reply({ "not-determined", "microphone", false, "Microphone permission is requested when recording starts" });
}

framework::CommandResult check_accessibility_permission(framework::CommandArgs const&)
{
    return reply(accessibility_permission_status());
}

framework::CommandResult request_accessibility_permission(framework::CommandArgs const&)
{
    return reply(accessibility_permission_status());
}

framework::CommandResult open_accessibility_settings(framework::CommandArgs const&)
{
    // The type here differs from the "accessibility" that the check and request commands report.
    return reply({ "not-applicable", "input-monitoring", false, std::nullopt });
}

framework::CommandResult open_keyboard_settings(framework::CommandArgs const&) { return nullptr; }

framework::CommandResult get_fn_key_usage(framework::CommandArgs const&) { return nullptr; }

}
