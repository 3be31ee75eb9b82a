/*
 * Parses JSON with a limit on nesting and reads single values out of it with strict types.
 * Failures come back as values: a refusal kind from the parser, a readable text from the readers.
 * The texts share one wording, built from a description of what was found and the name of what was
 * expected. Integer readers go through one template that checks the range before narrowing.
 */
#include "framework/json_reader.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>

namespace tovi::framework::json_reader {

// A limit of 2 accepts [[1]], whose containers open at depths 0 and 1, and refuses [[[1]]], whose
// third opens at depth 2. A limit of 0 still lets a bare number or string through.
std::expected<Json, ParseRefusal> parse_nested(std::string_view text, std::size_t max_depth)
{
    bool too_deep = false;
    // The parser keeps its own stack; the callback sees each container as it opens, at the
    // depth of its parent, and a refused one is skipped without building anything below it.
    auto limit = [&](int depth, Json::parse_event_t event, Json&) {
        // Once the limit has been hit, every later event is refused too, so nothing more is kept.
        if (event != Json::parse_event_t::object_start && event != Json::parse_event_t::array_start)
            return !too_deep;
        if (std::size_t(depth) >= max_depth)
            too_deep = true;
        return !too_deep;
    };
    // The last argument turns exceptions off; malformed text yields a discarded value instead.
    auto value = Json::parse(text.begin(), text.end(), limit, false);
    // Depth is checked first because a refused container can also leave a discarded value, which
    // would otherwise be reported as invalid JSON.
    if (too_deep)
        return std::unexpected(ParseRefusal::TooDeep);
    if (value.is_discarded())
        return std::unexpected(ParseRefusal::Invalid);
    return value;
}

// Gives the shortest text that reads back as the same double, and adds ".0" where it would look
// like an integer: 1.0 prints as "1" and becomes "1.0", while 1e+30 stays as it is.
std::string format_float(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "inf" : "-inf";
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos)
        text += ".0";
    return text;
}

std::string describe_unexpected(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", format_float(value.get<double>()));
    case Json::value_t::string:
        // Dumping the string as JSON adds the quotes and escapes, so control characters do not
        // reach the message raw.
        return fmt::format("string {}", Json(value.get<std::string>()).dump());
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    default:
        return "unknown";
    }
}

// A true where a string belongs gives "invalid type: boolean `true`, expected a string".
std::string invalid_type(Json const& value, std::string_view expected)
{
    return fmt::format("invalid type: {}, expected {}", describe_unexpected(value), expected);
}

std::string missing_field(std::string_view field) { return fmt::format("missing field `{}`", field); }

std::expected<std::string, std::string> read_string(Json const& value)
{
    if (!value.is_string())
        return std::unexpected(invalid_type(value, "a string"));
    return value.get<std::string>();
}

std::expected<bool, std::string> read_bool(Json const& value)
{
    if (!value.is_boolean())
        return std::unexpected(invalid_type(value, "a boolean"));
    return value.get<bool>();
}

namespace {

template<typename Int>
std::expected<Int, std::string> read_integer(Json const& value, std::string_view name)
{
    // The library's is_number_integer() is also true for unsigned values, so these must be taken
    // first; as int64 a number above its maximum would turn negative. Reading 3000000000 as i32
    // ends here with "invalid value: integer `3000000000`, expected i32".
    if (value.is_number_unsigned()) {
        auto const number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<Int>::max()))
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
        return static_cast<Int>(number);
    }
    if (value.is_number_integer()) {
        auto const number = value.get<std::int64_t>();
        // The test for a positive number keeps negative ones out of the unsigned comparison, where
        // -1 would become huge. For u32 the minimum is 0, so -1 is refused by the first half.
        if (number < static_cast<std::int64_t>(std::numeric_limits<Int>::min())
            || (number > 0 && static_cast<std::uint64_t>(number) > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())))
            return std::unexpected(fmt::format("invalid value: integer `{}`, expected {}", number, name));
        return static_cast<Int>(number);
    }
    // Floats end up here even when whole: 1.0 is an invalid type, not a 1.
    return std::unexpected(invalid_type(value, name));
}

}

std::expected<std::int32_t, std::string> read_i32(Json const& value) { return read_integer<std::int32_t>(value, "i32"); }
std::expected<std::uint32_t, std::string> read_u32(Json const& value) { return read_integer<std::uint32_t>(value, "u32"); }
std::expected<std::int64_t, std::string> read_i64(Json const& value) { return read_integer<std::int64_t>(value, "i64"); }

// Integers are accepted as well, and above 2^53 they may be rounded: 9007199254740993 becomes
// 9007199254740992.
std::expected<double, std::string> read_f64(Json const& value)
{
    if (value.is_number_float())
        return value.get<double>();
    if (value.is_number_unsigned())
        return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return static_cast<double>(value.get<std::int64_t>());
    return std::unexpected(invalid_type(value, "f64"));
}

}
