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
    explicit Scanner(std::string_view text)
        : m_text(text)
    {
    }

    std::expected<ScannedValue, std::string> scan()
    {
        ScannedValue scanned;
        skip_whitespace();
        std::size_t const start = m_position;
        if (!at_end() && peek() == '{')
            scanned.kind = ValueKind::Object;
        else if (!at_end() && peek() == '[')
            scanned.kind = ValueKind::Array;
        if (!value(scanned))
            return std::unexpected(m_error);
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

    // The whole value at the current position, its direct members or elements kept in
    // `outer`. The closing bracket of every container still open is kept on a stack of its
    // own, so a value nested a million levels deep costs a byte a level, not a call frame.
    bool value(ScannedValue& outer)
    {
        std::string open;
        std::string_view member_key;
        std::size_t member_start = 0;
        while (true) {
            if (open.size() == 1)
                member_start = m_position;
            if (at_end())
                return fail("EOF while parsing a value");
            char const first = peek();
            if (first == '{' || first == '[') {
                char const closing = first == '{' ? '}' : ']';
                ++m_position;
                skip_whitespace();
                if (at_end() || peek() != closing) {
                    open.push_back(closing);
                    if (closing == '}' && !key(open.size() == 1 ? &member_key : nullptr))
                        return false;
                    continue;
                }
                ++m_position;
            } else if (!scalar()) {
                return false;
            }
            // A value has ended: close the containers that end with it, up to the next value.
            while (true) {
                if (open.empty())
                    return true;
                if (open.size() == 1)
                    keep(outer, member_key, m_text.substr(member_start, m_position - member_start));
                skip_whitespace();
                bool const in_object = open.back() == '}';
                if (at_end())
                    return fail(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
                if (peek() == open.back()) {
                    ++m_position;
                    open.pop_back();
                    continue;
                }
                if (peek() != ',')
                    return fail(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
                ++m_position;
                if (in_object && !key(open.size() == 1 ? &member_key : nullptr))
                    return false;
                skip_whitespace();
                break;
            }
        }
    }

    static void keep(ScannedValue& outer, std::string_view key, std::string_view value)
    {
        if (outer.kind == ValueKind::Object)
            outer.members.push_back(Member { decode_key(key), value });
        else
            outer.elements.push_back(value);
    }

    // A member's key and its colon; `text` receives the key as it stands.
    bool key(std::string_view* text = nullptr)
    {
        skip_whitespace();
        if (at_end() || peek() != '"')
            return fail("key must be a string");
        std::size_t const start = m_position;
        if (!string())
            return false;
        if (text)
            *text = m_text.substr(start, m_position - start);
        skip_whitespace();
        if (at_end() || peek() != ':')
            return fail("expected `:`");
        ++m_position;
        skip_whitespace();
        return true;
    }

    bool scalar()
    {
        switch (peek()) {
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
    std::size_t m_position { 0 };
    std::string m_error;
};

}

std::expected<ScannedValue, std::string> scan_json(std::string_view text) { return Scanner(text).scan(); }

}
