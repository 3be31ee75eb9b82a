/*
 * Walks UTF-8 byte strings to test, trim, split and repair text. A strict one-character decoder
 * underlies the white-space test, and trim and split_words step over the text with that test;
 * bytes that do not decode count as non-space and stay in the result. decode_lossy asks the
 * validator first and copies valid input unchanged, and otherwise scans with its own lead-byte
 * ranges. trim and split_words return views into the caller's buffer, which must outlive them.
 */
#include "framework/text.h"

#include <cstdint>
#include <cstring>
#include <glib.h>

namespace tovi::framework::text {

namespace {

// Decodes one character at `offset`; returns its length, or 0 when the bytes there are
// not a well-formed UTF-8 sequence.
std::size_t decode(std::string_view text, std::size_t offset, char32_t& code_point)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    std::size_t const left = text.size() - offset;
    // Read before the size is checked, so callers must pass an offset below text.size().
    unsigned char const lead = byte(0);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
    // The smallest code point that needs this many bytes. The final check uses it to refuse
    // overlong forms: C0 80 decodes to 0, which is below 0x80.
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code_point = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code_point = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code_point = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 80 83 goes from 0x02 to 0x80 to 0x2003, which
        // is a white-space character.
        code_point = (code_point << 6) | (byte(i) & 0x3F);
    }
    if (code_point < minimum || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF))
        return 0;
    return length;
}

// Length of the white-space character at `offset`, or 0 when there is none there.
std::size_t white_space_at(std::string_view text, std::size_t offset)
{
    char32_t code_point = 0;
    std::size_t const length = decode(text, offset, code_point);
    return length && is_white_space(code_point) ? length : 0;
}

}

bool is_white_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
        || c == 0x3000;
}

bool is_valid_utf8(std::string_view text)
{
    // A plain ASCII start, the usual case, is passed over eight bytes at a time: GLib takes
    // over ten times as long on it.
    std::size_t ascii = 0;
    for (std::uint64_t word; text.size() - ascii >= sizeof word; ascii += sizeof word) {
        std::memcpy(&word, text.data() + ascii, sizeof word);
        // A set top bit in one of the eight bytes means non-ASCII. The skipped prefix holds whole
        // characters, so cutting it off cannot split a sequence; a tail shorter than eight bytes
        // also goes to GLib.
        if (word & 0x8080808080808080ull)
            break;
    }
    text.remove_prefix(ascii);
    // GLib stops at a NUL, which is a valid character here: the text goes on after it.
    while (true) {
        gchar const* end = nullptr;
        if (g_utf8_validate_len(text.data(), text.size(), &end))
            return true;
        // The end test must come first, as it guards the read of *end. For "a", NUL, "b", end is
        // at index 1, two bytes are dropped and "b" is checked next.
        if (end == text.data() + text.size() || *end != '\0')
            return false;
        text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    }
}

std::string_view trim(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t const length = white_space_at(text, begin);
        if (!length)
            break;
        begin += length;
    }
    std::size_t end = text.size();
    // Text that is all white space has begin at its end already, so this loop is skipped and the
    // result is empty.
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t const length = white_space_at(text, start);
        // The length must cover every byte up to end. In "a", space, 0x80 the step back lands on
        // the space, whose length 1 is not 2, so the stray byte stops the trimming.
        if (length != end - start)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string to_ascii_lower(std::string_view text)
{
    std::string lower(text);
    for (auto& c : lower) {
        // Bytes of multi-byte characters lie outside A-Z, so they pass through unchanged.
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return lower;
}

std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
    // npos means that no word is open. In "a  b" the first space closes "a", the second finds
    // nothing open and adds nothing, and "b" is added after the loop.
    std::size_t word_start = std::string_view::npos;
    for (std::size_t offset = 0; offset < text.size();) {
        std::size_t const space = white_space_at(text, offset);
        if (space) {
            if (word_start != std::string_view::npos)
                words.push_back(text.substr(word_start, offset - word_start));
            word_start = std::string_view::npos;
            offset += space;
            continue;
        }
        if (word_start == std::string_view::npos)
            word_start = offset;
        char32_t code_point = 0;
        std::size_t const length = decode(text, offset, code_point);
        // A byte that does not decode moves the scan on by one and stays part of the word; without
        // the 1 the loop would never end.
        offset += length ? length : 1;
    }
    if (word_start != std::string_view::npos)
        words.push_back(text.substr(word_start));
    return words;
}

std::string join_words(std::vector<std::string_view> const& words)
{
    std::string joined;
    for (auto const& word : words) {
        // Tests the result, not the position, so empty words at the front bring no space with
        // them.
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

bool is_char_boundary(std::string_view text, std::size_t offset)
{
    // Settles the ends before text[offset] is read: 0 and size() are boundaries, anything beyond
    // is not.
    if (offset == 0 || offset >= text.size())
        return offset <= text.size();
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

std::string decode_lossy(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    // Each maximal invalid stretch (a bad byte, or the valid start of a sequence cut short)
    // becomes one U+FFFD, as the usual lossy decoders do.
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t index = 0;
    auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (index < bytes.size()) {
        unsigned char const lead = byte_at(index);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++index;
            continue;
        }
        std::size_t length = 0;
        // Bounds for the second byte. They are narrowed after E0 and F0 to refuse overlong forms,
        // after ED to refuse surrogates, and after F4 to stay within U+10FFFF.
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        // Starts at one, so a byte that cannot lead a sequence is still consumed and the outer
        // loop moves on.
        std::size_t taken = 1;
        while (length && taken < length && index + taken < bytes.size()) {
            unsigned char const next = byte_at(index + taken);
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF))
                break;
            ++taken;
        }
        // E2 82 41 stops with two bytes taken: they become one U+FFFD, and 41 is read again as
        // "A".
        if (length && taken == length)
            out.append(bytes.substr(index, length));
        else
            out.append("\xEF\xBF\xBD");
        index += taken;
    }
    return out;
}

}
