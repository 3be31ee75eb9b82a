/*
 * Checks a page's JSON text step by step and moves its parts into a command name and arguments;
 * the first failed check ends with an error text.
 */
#include "framework/bridge_message.h"

#include "framework/json_reader.h"

#include <fmt/format.h>

namespace tovi::framework {

std::expected<BridgeMessage, std::string> decode_bridge_message(std::string_view text)
{
    constexpr std::string_view INVALID = "invalid bridge message";
    // The message object itself is one level above the arguments.
    auto parsed = json_reader::parse_nested(text, MAX_ARGUMENT_DEPTH + 1);
    if (!parsed) {
        // Depth gets its own text, while other parse failures share the general one.
        if (parsed.error() == json_reader::ParseRefusal::TooDeep)
            return std::unexpected(
                fmt::format("{}: the arguments nest deeper than {} levels", INVALID, MAX_ARGUMENT_DEPTH));
        return std::unexpected(std::string(INVALID));
    }
    auto& message = *parsed;
    if (!message.is_object())
        return std::unexpected(std::string(INVALID));
    auto command = message.find("cmd");
    if (command == message.end() || !command->is_string())
        return std::unexpected(std::string(INVALID));
    BridgeMessage decoded;
    decoded.command = command->get<std::string>();
    // A missing "args" and an explicit null both become {}, so commands need not tell them apart.
    if (auto args = message.find("args"); args != message.end() && !args->is_null())
        decoded.args = std::move(*args);
    else
        decoded.args = nlohmann::ordered_json::object();
    return decoded;
}

}
