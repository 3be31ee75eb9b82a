#pragma once

#include <string>
#include <string_view>
#include <vector>

// Text helpers on UTF-8. White space means the characters with the Unicode White_Space
// property, wherever the back end trims text or splits it into words.
namespace tovi::framework::text {

bool is_white_space(char32_t code_point);
bool is_valid_utf8(std::string_view text);
// Valid UTF-8 as it is; each maximal invalid stretch becomes one U+FFFD.
std::string decode_lossy(std::string_view bytes);

std::string_view trim(std::string_view text);
// Only A-Z change: names, keys and header fields compare this way whatever the locale.
std::string to_ascii_lower(std::string_view text);
// Non-empty pieces between runs of white space.
std::vector<std::string_view> split_words(std::string_view text);
std::string join_words(std::vector<std::string_view> const& words);

// True when byte `offset` of a valid UTF-8 text starts a character (or is its end).
bool is_char_boundary(std::string_view text, std::size_t offset);

}
