/*
 * Checks one JSON text in a single forward pass and cuts it into views of its outermost members or
 * elements, converting nothing but the outer object's keys. scan() reads the outer value; value(),
 * object() and array() call one another for whatever nests inside it. They share one cursor,
 * m_position: a grammar method starts on the first character of its construct and, on success,
 * leaves the cursor just past the last. A method that returns false has already set m_error, and
 * its callers pass the false straight up, so the first error is the one reported. The views point
 * into the caller's text, which must outlive the result.
 */
#include "framework/json_scanner.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tovi::framework::json_scanner {

namespace {

// Compares the range directly, so the locale plays no part and a negative char (a byte beyond
// ASCII) is simply not a digit.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

class Scanner {
public:
    Scanner(std::string_view text, int max_depth)
        : m_text(text)
        , m_max_depth(max_depth)
    {
    }

    std::expected<ScannedValue, std::string> scan()
    {
        ScannedValue scanned;
        skip_whitespace();
        std::size_t const start = m_position;
        // The outer container is read here rather than through value(), because members and
        // elements are collected at this level alone. It counts as depth 1: a limit of 1 admits
        // "[]" and refuses "[[]]".
        if (!at_end() && peek() == '{') {
            scanned.kind = ValueKind::Object;
            if (!object(1, &scanned.members))
                return std::unexpected(m_error);
        } else if (!at_end() && peek() == '[') {
            scanned.kind = ValueKind::Array;
            if (!array(1, &scanned.elements))
                return std::unexpected(m_error);
        } else if (!value(0)) {
            // Empty or blank text also ends here: value() finds no character and reports "EOF
            // while parsing a value".
            return std::unexpected(m_error);
        }
        // Taken before the trailing whitespace is skipped, so the view ends with the value's last
        // character.
        scanned.text = m_text.substr(start, m_position - start);
        skip_whitespace();
        if (!at_end())
            return std::unexpected(error_here("trailing characters"));
        return scanned;
    }

private:
    bool at_end() const { return m_position >= m_text.size(); }
    // Needs !at_end() first, as indexing a string_view checks no bounds.
    char peek() const { return m_text[m_position]; }

    void skip_whitespace()
    {
        while (!at_end() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_position;
    }

    // Line and column of the character at the current position, both counted from 1.
    std::string error_here(std::string_view what) const
    {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t index = 0; index < m_position && index < m_text.size(); ++index) {
            if (m_text[index] == '\n') {
                ++line;
                line_start = index + 1;
            }
        }
        return fmt::format("{} at line {} column {}", what, line, m_position - line_start + 1);
    }

    bool fail(std::string_view what)
    {
        m_error = error_here(what);
        return false;
    }

    // Called before a container's bracket is consumed. As each level of nesting is a level of
    // recursion, this limit also bounds the stack used. The message carries no position, unlike
    // those made by fail().
    bool enter(int depth)
    {
        if (depth > m_max_depth) {
            m_error = "recursion limit exceeded";
            return false;
        }
        return true;
    }

    // `depth` is the number of containers already open around the value, so a bracket opens level
    // depth + 1. Callers skip whitespace first; a blank here would be "expected value".
    bool value(int depth)
    {
        if (at_end())
            return fail("EOF while parsing a value");
        switch (peek()) {
        case '{':
            return object(depth + 1, nullptr);
        case '[':
            return array(depth + 1, nullptr);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        default:
            if (peek() == '-' || is_digit(peek()))
                return number();
            return fail("expected value");
        }
    }

    bool literal(std::string_view word)
    {
        // substr() clips at the end of the text, so a word cut short compares unequal instead of
        // being read past the end. "tru" has fewer than four characters left and reports EOF;
        // "trux" reports "expected ident". What follows a matched word is left for the caller to
        // judge.
        if (m_text.substr(m_position, word.size()) != word)
            return fail(m_position + word.size() > m_text.size() ? "EOF while parsing a value" : "expected ident");
        m_position += word.size();
        return true;
    }

    // Requires at least one digit, which is what refuses "1." and "1e+" at the end of the text,
    // and "-x" as an invalid number.
    bool digits()
    {
        if (at_end())
            return fail("EOF while parsing a value");
        if (!is_digit(peek()))
            return fail("invalid number");
        while (!at_end() && is_digit(peek()))
            ++m_position;
        return true;
    }

    bool number()
    {
        if (peek() == '-')
            ++m_position;
        // A leading zero stands alone. For "01" the number ends after the 0, and scan() then
        // reports trailing characters at column 2.
        if (!at_end() && peek() == '0')
            ++m_position;
        else if (!digits())
            return false;
        if (!at_end() && peek() == '.') {
            ++m_position;
            if (!digits())
                return false;
        }
        if (!at_end() && (peek() == 'e' || peek() == 'E')) {
            ++m_position;
            if (!at_end() && (peek() == '+' || peek() == '-'))
                ++m_position;
            if (!digits())
                return false;
        }
        return true;
    }

    // Starts on the opening quote and ends past the closing one. Escapes are checked for form but
    // not decoded.
    bool string()
    {
        ++m_position;
        while (!at_end()) {
            // Unsigned, so that bytes from 0x80 up are not negative and mistaken for control
            // characters below.
            auto const c = static_cast<unsigned char>(peek());
            if (c == '"') {
                ++m_position;
                return true;
            }
            if (c < 0x20)
                return fail("control character (\\u0000-\\u001F) found while parsing a string");
            ++m_position;
            if (c != '\\')
                continue;
            // A backslash as the very last character leaves the loop for the EOF message after it.
            if (at_end())
                break;
            char const escape = peek();
            ++m_position;
            if (escape == 'u') {
                for (int index = 0; index < 4; ++index, ++m_position) {
                    if (at_end())
                        return fail("EOF while parsing a string");
                    if (!is_hex_digit(peek()))
                        return fail("invalid escape");
                }
            } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
                // Steps back onto the refused character so that the column names it: in "\q" with
                // its quotes, the q is column 3.
                --m_position;
                return fail("invalid escape");
            }
        }
        return fail("EOF while parsing a string");
    }

    bool object(int depth, std::vector<Member>* members)
    {
        if (!enter(depth))
            return false;
        ++m_position;
        skip_whitespace();
        // The empty object is settled before the loop, because the loop insists on a key. That is
        // also why {"a":1,} fails after its comma, with "key must be a string" at column 8.
        if (!at_end() && peek() == '}') {
            ++m_position;
            return true;
        }
        while (true) {
            skip_whitespace();
            if (at_end() || peek() != '"')
                return fail("key must be a string");
            std::size_t const key_start = m_position;
            if (!string())
                return false;
            // Keeps the quotes, since decode_key() parses this piece as a JSON string of its own.
            auto const key_text = m_text.substr(key_start, m_position - key_start);
            skip_whitespace();
            if (at_end() || peek() != ':')
                return fail("expected `:`");
            ++m_position;
            skip_whitespace();
            std::size_t const value_start = m_position;
            if (!value(depth))
                return false;
            // Recorded only once the value has been checked. Nested objects pass a null `members`,
            // so their keys are checked but never decoded or stored.
            if (members)
                members->push_back(Member { decode_key(key_text), m_text.substr(value_start, m_position - value_start) });
            skip_whitespace();
            if (at_end())
                return fail("EOF while parsing an object");
            if (peek() == '}') {
                ++m_position;
                return true;
            }
            if (peek() != ',')
                return fail("expected `,` or `}`");
            ++m_position;
        }
    }

    bool array(int depth, std::vector<std::string_view>* elements)
    {
        if (!enter(depth))
            return false;
        ++m_position;
        skip_whitespace();
        // As with objects, only an array with nothing in it may close here; in "[1,]" value()
        // meets the bracket and reports "expected value" at column 4.
        if (!at_end() && peek() == ']') {
            ++m_position;
            return true;
        }
        while (true) {
            skip_whitespace();
            std::size_t const start = m_position;
            if (!value(depth))
                return false;
            // "[1, [2]]" gives the elements "1" and "[2]": blanks are skipped before `start` is
            // taken, and the view is cut before those that follow.
            if (elements)
                elements->push_back(m_text.substr(start, m_position - start));
            skip_whitespace();
            if (at_end())
                return fail("EOF while parsing a list");
            if (peek() == ']') {
                ++m_position;
                return true;
            }
            if (peek() != ',')
                return fail("expected `,` or `]`");
            ++m_position;
        }
    }

    // Only the outer object's keys are decoded: they are compared with the record's fields.
    static std::optional<std::string> decode_key(std::string_view key_text)
    {
        // With exceptions turned off, a key the library cannot decode comes back as a discarded
        // value, which is not a string and so becomes nullopt; the scan itself goes on.
        auto decoded = nlohmann::json::parse(key_text, nullptr, false);
        if (!decoded.is_string())
            return std::nullopt;
        return decoded.get<std::string>();
    }

    std::string_view m_text;
    int m_max_depth;
    std::size_t m_position { 0 };
    std::string m_error;
};

}

std::expected<ScannedValue, std::string> scan_json(std::string_view text, int max_depth)
{
    return Scanner(text, max_depth).scan();
}

}
