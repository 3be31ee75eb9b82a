// The record readers on arbitrary JSON: every value is read or rejected with a text, and
// a record that reads writes back to JSON that reads as the same record.
#include "database/records.h"
#include "fuzz_check.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {
// True when at least one of the two readers took the last input; a test run sets it and
// fuzz_last_input_accepted hands it out.
bool g_accepted = false;
}

std::vector<std::string> fuzz_seeds()
{
    // The seeds mix objects with arrays that give values by position, and put numbers at the edges
    // of their types: the smallest and largest 64-bit integers, 1e308 near the top of a double and
    // 5e-324, the smallest double above zero.
    return {
        R"({"id":"a","text":"hello","created_at":5,"is_favorite":false})",
        R"({"id":"x","text":"y","created_at":-9223372036854775808,"audio_file_size":9223372036854775807,"audio_sample_rate":2147483647,"audio_channels":-2147483648,"audio_duration":1e308,"confidence":-0.0,"model":"m","source":null,"language":"en","tags":"","is_favorite":true,"transcription_duration":5e-324})",
        R"(["a","b",1,null,2.5,3,4,5,"m","s","l",0.5,"t",true,0.25])",
        R"({"text":"t","is_favorite":true,"tags":null})",
        R"(["t",false,"x"])",
    };
}

bool fuzz_last_input_accepted() { return g_accepted; }

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    g_accepted = false;
    // With no callback and exceptions off, malformed text gives a discarded value instead of a
    // throw, so it ends the run as not accepted.
    auto value = tovi::Json::parse(input, nullptr, false);
    if (value.is_discarded())
        return 0;
    if (auto record = tovi::read_transcription_arg(value)) {
        g_accepted = true;
        auto again = tovi::read_transcription_arg(tovi::Json::parse(tovi::serialize_transcription_record(*record).dump()));
        fuzz_check(again.has_value() && *again == *record, "a record reads back as itself", input);
    } else {
        fuzz_check(!record.error().empty(), "a rejected record has a text", input);
    }
    // The update reader sees the same value whatever the record reader said, so one input can pass
    // both.
    if (auto update = tovi::read_updates_arg(value))
        g_accepted = true;
    else
        fuzz_check(!update.error().empty(), "a rejected update has a text", input);
    return 0;
}
