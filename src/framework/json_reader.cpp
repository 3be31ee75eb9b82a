#include "framework/json_reader.h"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tovi::framework::json_reader {

namespace {

// Builds the value while the text is read, for the library's reader. Its own builder finds
// the place of each key by looking through every key of the object read before it, which
// makes an object of many keys cost the square of their number; here a key goes at the end,
// and is looked up in an index once its object has more than a few. A repeated key keeps its
// first place and takes its last value, as the library's builder does it.
class ValueBuilder {
public:
    explicit ValueBuilder(std::size_t max_depth)
        : m_max_depth(max_depth)
    {
    }

    bool null() { return place(Json()); }
    bool boolean(bool value) { return place(Json(value)); }
    bool number_integer(Json::number_integer_t value) { return place(Json(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value)); }
    bool number_float(Json::number_float_t value, Json::string_t const&) { return place(Json(value)); }
    bool string(Json::string_t& value) { return place(Json(std::move(value))); }
    bool binary(Json::binary_t& value) { return place(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, std::string const&, Json::exception const&) { return false; }

    bool key(Json::string_t& key)
    {
        auto& object = m_open.back();
        Members& members = object.value->get_ref<Json::object_t&>();
        if (auto found = find_member(object, key)) {
            m_slot = &members[*found].second;
            return true;
        }
        if (!object.index.empty() || members.size() >= INDEXED_FROM) {
            if (object.index.empty()) {
                for (std::size_t position = 0; position < members.size(); ++position)
                    object.index.emplace(members[position].first, position);
            }
            object.index.emplace(key, members.size());
        }
        members.emplace_back(std::move(key), Json());
        m_slot = &members.back().second;
        return true;
    }

    bool too_deep() const { return m_too_deep; }
    Json take() { return std::move(m_root); }

private:
    // The object's members as the vector they are kept in: its own append and index, where
    // the map's would look for the key first.
    using Members = Json::object_t::Container;

    // Up to this many keys a look through them is quicker than an index.
    static constexpr std::size_t INDEXED_FROM = 16;

    struct OpenContainer {
        Json* value;
        // Position of each key, once the object is large enough to need it.
        std::unordered_map<std::string, std::size_t> index;
    };

    static std::optional<std::size_t> find_member(OpenContainer const& object, std::string const& key)
    {
        if (!object.index.empty()) {
            auto found = object.index.find(key);
            return found == object.index.end() ? std::nullopt : std::optional(found->second);
        }
        Members const& members = object.value->get_ref<Json::object_t const&>();
        for (std::size_t position = 0; position < members.size(); ++position) {
            if (members[position].first == key)
                return position;
        }
        return std::nullopt;
    }

    // Puts a value where the text has it: the whole text, the next element of the open array,
    // or the value of the key just read. Answers where it went.
    Json* put(Json value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        auto* parent = m_open.back().value;
        if (parent->is_array()) {
            auto& elements = parent->get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        *m_slot = std::move(value);
        return m_slot;
    }

    bool place(Json value)
    {
        put(std::move(value));
        return true;
    }

    // The depth is counted as the container opens, so nothing is built below a refused one.
    // Only the innermost open container grows, so the places of the outer ones stay put.
    bool open(Json container)
    {
        if (m_open.size() >= m_max_depth) {
            m_too_deep = true;
            return false;
        }
        m_open.push_back(OpenContainer { put(std::move(container)), {} });
        return true;
    }

    bool close()
    {
        m_open.pop_back();
        return true;
    }

    std::size_t m_max_depth;
    bool m_too_deep { false };
    Json m_root;
    Json* m_slot { nullptr };
    std::vector<OpenContainer> m_open;
};

}

std::expected<Json, ParseRefusal> parse_nested(std::string_view text, std::size_t max_depth)
{
    ValueBuilder builder(max_depth);
    // The library's reader keeps its own stack, so a deep text costs no stack of this thread.
    bool const read = Json::sax_parse(text.begin(), text.end(), &builder);
    if (builder.too_deep())
        return std::unexpected(ParseRefusal::TooDeep);
    if (!read)
        return std::unexpected(ParseRefusal::Invalid);
    return builder.take();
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
