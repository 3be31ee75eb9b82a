#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>

// Reads a record the way the command bridge takes one: an object whose members are its
// fields, in any order, or an array of its fields' values in their order. The messages name
// what was wrong as the bridge words them: "missing field `id`", "duplicate field `theme`",
// "invalid length 3, expected struct TranscriptionRecord with 15 elements",
// "invalid type: string \"x\", expected struct Settings".
namespace tovi::framework::record_reader {

using Json = nlohmann::ordered_json;

enum class Presence { Required, Optional };

struct Field {
    std::string_view key;
    Presence presence { Presence::Required };
};

// The record's name ("Settings") and its fields in their order.
struct Shape {
    std::string_view name;
    std::span<Field const> fields;
};

// Takes the value of the field at `index` of the shape's fields into the record being read,
// or says why it cannot.
using ReadField = std::function<std::expected<void, std::string>(std::size_t index, Json const& value)>;

// Reads a parsed value. Members that are no field are skipped.
std::expected<void, std::string> read_record(Shape const& shape, Json const& value, ReadField const& read);

// Reads a JSON text. Its syntax is checked without converting anything, and only the values
// of fields are converted: a member that is no field is skipped as it stands, however large
// its numbers or deep its nesting, and a key that occurs twice is an error, which a parsed
// value can no longer show.
std::expected<void, std::string> read_record_text(Shape const& shape, std::string_view text, ReadField const& read);

}
