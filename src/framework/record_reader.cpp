/*
 * Reads a JSON record by the field list of a Shape and passes the values to the caller's ReadField
 * by field index. The record may be an object, matched by key, or an array, matched by position.
 * read_record works on parsed JSON, while read_record_text scans the text and converts a member
 * only once a field wants it. Both paths meet in MemberReader for objects and read_elements for
 * arrays. The first error ends the reading, and fields passed on before it have already reached
 * the caller.
 */
#include "framework/record_reader.h"

#include "framework/json_reader.h"
#include "framework/json_scanner.h"
#include "framework/try.h"

#include <fmt/format.h>
#include <variant>
#include <vector>

namespace tovi::framework::record_reader {

namespace {

// A value as the reader meets it: already parsed, or its text, converted only when the
// record has a field for it.
using ValueSource = std::variant<Json const*, std::string_view>;

std::expected<Json, std::string> parse_value(std::string_view text)
{
    // No field holds a container: an empty one of the same kind names the wrong type just
    // as well, without building what may nest thousands of levels deep.
    if (text.starts_with('['))
        return Json::array();
    if (text.starts_with('{'))
        return Json::object();
    try {
        // The parser throws on malformed text; the catch turns that into an error value like the
        // others here.
        return Json::parse(text);
    } catch (Json::exception const& error) {
        return std::unexpected(std::string(error.what()));
    }
}

std::expected<void, std::string> read_field(ReadField const& read, std::size_t index, ValueSource const& source)
{
    // A parsed value is passed on by reference. One converted from text lives only until read
    // returns, so the callback must not keep a reference to it.
    if (auto const* parsed = std::get_if<Json const*>(&source))
        return read(index, **parsed);
    auto value = TRY(parse_value(std::get<std::string_view>(source)));
    return read(index, value);
}

// Takes the members of an object in their order, a repeated key each time it occurs.
class MemberReader {
public:
    // Shape and callback are held by reference and must outlive the reader.
    MemberReader(Shape const& shape, ReadField const& read)
        : m_shape(shape)
        , m_read(read)
        , m_seen(shape.fields.size())
    {
    }

    std::expected<void, std::string> member(std::string_view key, ValueSource const& source)
    {
        auto const& fields = m_shape.fields;
        std::size_t index = 0;
        while (index < fields.size() && fields[index].key != key)
            ++index;
        // An unknown key is skipped without an error, and its value is not converted from text.
        if (index == fields.size())
            return {};
        // Only keys of the shape are tracked. A second "id" fails if id is a field, while a
        // repeated unknown key has already been skipped above.
        if (m_seen[index])
            return std::unexpected(fmt::format("duplicate field `{}`", key));
        m_seen[index] = true;
        return read_field(m_read, index, source);
    }

    // To be called once the members are through. It names the first missing required field in the
    // order of the shape; an absent field of another presence is left for the caller to handle.
    std::expected<void, std::string> finish() const
    {
        auto const& fields = m_shape.fields;
        for (std::size_t index = 0; index < fields.size(); ++index) {
            if (!m_seen[index] && fields[index].presence == Presence::Required)
                return std::unexpected(json_reader::missing_field(fields[index].key));
        }
        return {};
    }

private:
    Shape const& m_shape;
    ReadField const& m_read;
    std::vector<bool> m_seen;
};

std::expected<void, std::string> read_elements(Shape const& shape, std::span<ValueSource const> elements,
                                               ReadField const& read)
{
    auto const count = shape.fields.size();
    // Presence is not consulted here, so an array needs an element for optional fields too. With
    // three fields and two elements, indexes 0 and 1 are read and index 2 gives "invalid length
    // 2".
    for (std::size_t index = 0; index < count; ++index) {
        if (index >= elements.size())
            return std::unexpected(
                fmt::format("invalid length {}, expected struct {} with {} elements", index, shape.name, count));
        TRY(read_field(read, index, elements[index]));
    }
    // Surplus elements are refused only after the fields were read: five elements for three fields
    // pass on three values and then fail.
    if (elements.size() > count)
        return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", elements.size()));
    return {};
}

}

std::expected<void, std::string> read_record(Shape const& shape, Json const& value, ReadField const& read)
{
    if (value.is_object()) {
        MemberReader members(shape, read);
        // The sources hold pointers into value, which stays alive for the whole call, so nothing
        // is copied.
        for (auto const& item : value.items())
            TRY(members.member(item.key(), &item.value()));
        return members.finish();
    }
    if (value.is_array()) {
        std::vector<ValueSource> elements;
        elements.reserve(value.size());
        for (auto const& element : value)
            elements.emplace_back(&element);
        return read_elements(shape, elements, read);
    }
    // Null, numbers, texts and booleans end here.
    return std::unexpected(json_reader::invalid_type(value, fmt::format("struct {}", shape.name)));
}

std::expected<void, std::string> read_record_text(Shape const& shape, std::string_view text, ReadField const& read)
{
    auto scanned = TRY(json_scanner::scan_json(text));
    switch (scanned.kind) {
    case json_scanner::ValueKind::Object: {
        MemberReader members(shape, read);
        for (auto const& member : scanned.members) {
            // A key without a text form cannot be a field's name.
            if (member.key)
                TRY(members.member(*member.key, member.value));
        }
        return members.finish();
    }
    case json_scanner::ValueKind::Array: {
        std::vector<ValueSource> elements(scanned.elements.begin(), scanned.elements.end());
        return read_elements(shape, elements, read);
    }
    case json_scanner::ValueKind::Scalar:
        break;
    }
    // A scalar cannot be a record. It is parsed so that read_record can name its actual type in
    // the error, or so that a malformed one gives the parser's message.
    auto value = TRY(parse_value(scanned.text));
    return read_record(shape, value, read);
}

}
