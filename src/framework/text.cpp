#include "framework/text.h"

namespace tovi::framework::text {

namespace {

// Decodes one character at `offset`; returns its length, or 0 when the bytes there are
// not a well-formed UTF-8 sequence.
std::size_t decode(std::string_view text, std::size_t offset, char32_t& code_point)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[offset + i]); };
    std::size_t const left = text.size() - offset;
    unsigned char const lead = byte(0);
    if (lead < 0x80) {
        code_point = lead;
        return 1;
    }
    std::size_t length = 0;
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
    for (std::size_t offset = 0; offset < text.size();) {
        char32_t code_point = 0;
        std::size_t const length = decode(text, offset, code_point);
        if (!length)
            return false;
        offset += length;
    }
    return true;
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
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        std::size_t const length = white_space_at(text, start);
        if (length != end - start)
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_words(std::string_view text)
{
    std::vector<std::string_view> words;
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
        if (!joined.empty())
            joined += ' ';
        joined += word;
    }
    return joined;
}

bool is_char_boundary(std::string_view text, std::size_t offset)
{
    if (offset == 0 || offset >= text.size())
        return offset <= text.size();
    return (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

}
