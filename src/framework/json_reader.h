#pragma once

#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// Readers of JSON values that explain a mismatch the way the command bridge words it:
// "invalid type: string \"x\", expected i32", "invalid value: integer `4294967296`,
// expected i32", "missing field `id`".
namespace tovi::framework::json_reader {

using Json = nlohmann::ordered_json;

// "string \"x\"", "integer `5`", "floating point `1.5`", "boolean `true`", "null",
// "sequence", "map".
std::string describe_unexpected(Json const& value);
std::string invalid_type(Json const& value, std::string_view expected);
std::string missing_field(std::string_view field);

std::expected<std::string, std::string> read_string(Json const& value);
std::expected<bool, std::string> read_bool(Json const& value);
std::expected<std::int32_t, std::string> read_i32(Json const& value);
std::expected<std::uint32_t, std::string> read_u32(Json const& value);
std::expected<std::int64_t, std::string> read_i64(Json const& value);
std::expected<double, std::string> read_f64(Json const& value);

// Reads a whole JSON text whose arrays and objects nest at most `max_depth` levels deep
// ("[]" is one level). Copying, printing and freeing a value recurse once per level, so a
// deeper text is refused while it is read, before any deeper value exists.
enum class ParseRefusal { Invalid, TooDeep };
std::expected<Json, ParseRefusal> parse_nested(std::string_view text, std::size_t max_depth);

// Shortest text that reads back as the same double ("1.0" keeps its point, as the bridge
// prints floats). Non-finite values have no JSON form; writers put null instead.
std::string format_float(double value);

}
