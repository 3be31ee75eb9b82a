// The settings and keybinds file reader on arbitrary bytes: a text is read or rejected,
// and what reads writes back to the file text that reads as the same record.
#include "fuzz_check.h"
#include "settings/settings.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
// Shared by the two readers: one success is enough to make it true.
bool g_accepted = false;
}

std::vector<std::string> fuzz_seeds()
{
    // The first two seeds come from the program's own writers, so they follow the current format
    // by themselves. The others add an array, a key given twice, escapes, deep nesting under an
    // extra key, lone surrogates and a number too large for a double.
    return {
        tovi::settings_to_pretty_json(tovi::default_settings()),
        tovi::keybinds_to_pretty_json(tovi::default_keybinds()),
        R"(["#1",true,false,true,false,"x",true,true,false,true,false,"y",true])",
        R"({"quit":"a","reset":"b","quit":"c","micRecord":"d"})",
        R"( {"quit":"Ctrl+\u00e9","reset":"\n","micRecord":"","x":[[[{}]]]} )",
        R"({"n":1e999999,"x":"\ud800","quit":"a","reset":"b","micRecord":"c","y":[-0.0E-7,"\udc00"]})",
    };
}

bool fuzz_last_input_accepted() { return g_accepted; }

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    // Cleared before any reader runs, so the result of an earlier input cannot leak into this one.
    g_accepted = false;
    if (auto settings = tovi::deserialize_settings(input)) {
        g_accepted = true;
        auto again = tovi::deserialize_settings(tovi::settings_to_pretty_json(*settings));
        fuzz_check(again.has_value() && *again == *settings, "settings read back as themselves", input);
    }
    // Both readers get the same bytes, and a text that fails as settings can still pass as
    // keybinds.
    if (auto keybinds = tovi::deserialize_keybinds(input)) {
        g_accepted = true;
        auto again = tovi::deserialize_keybinds(tovi::keybinds_to_pretty_json(*keybinds));
        fuzz_check(again.has_value() && *again == *keybinds, "keybinds read back as themselves", input);
    } else {
        fuzz_check(!keybinds.error().empty(), "a rejected file has a text", input);
    }
    return 0;
}
