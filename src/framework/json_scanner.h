#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A check of JSON syntax that converts nothing: numbers of any size, string escapes of any
// code point (a lone surrogate too) and containers nested to any depth are valid here, so
// that a reader can skip the values it does not know exactly as they stand, and convert
// only the ones it reads.
namespace tovi::framework::json_scanner {

enum class ValueKind { Object, Array, Scalar };

// One member of the outer object. `key` is the decoded key, or nothing when the key has no
// text form (an escape of a lone surrogate); `value` is the value's text as it stands.
struct Member {
    std::optional<std::string> key;
    std::string_view value;
};

struct ScannedValue {
    ValueKind kind { ValueKind::Scalar };
    // The value without the whitespace around it.
    std::string_view text;
    // The outer object's members in their order, a repeated key each time it occurs.
    std::vector<Member> members;
    // The outer array's elements, each as its text.
    std::vector<std::string_view> elements;
};

// `text` must be one JSON value with only blanks, tabs, line feeds and carriage returns
// around it. The values inside the outer object or array are checked on a stack of their
// own, not the call stack, so their depth is bounded only by the text's length. The error
// names what was wrong and where ("trailing characters at line 1 column 5").
std::expected<ScannedValue, std::string> scan_json(std::string_view text);

}
