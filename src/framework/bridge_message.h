#pragma once

#include <cstddef>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace tovi::framework {

// How deep a command's arguments may nest: far above any real argument, low enough that
// copying and printing them stays a few hundred stack frames on any thread.
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 512;

struct BridgeMessage {
    std::string command;
    nlohmann::ordered_json args; // an object; {} when the page sent none
};

// A page's request as the bridge script sends it: the JSON text {"cmd": name, "args": value}.
// Anything else, and arguments nested deeper than MAX_ARGUMENT_DEPTH, is refused with the
// text the caller's promise is rejected with.
std::expected<BridgeMessage, std::string> decode_bridge_message(std::string_view text);

}
