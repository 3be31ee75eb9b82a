#include "byte_array.h"

#include <cstdio>

namespace tovi::embed {

// The bytes as a run of string literals: a compiler reads these several times faster than
// a list of numbers. Octal escapes always take three digits, so a digit after one never
// joins it, and a question mark is escaped so that no trigraph forms.
std::string byte_array(std::string_view name, std::string_view bytes)
{
    constexpr std::size_t LINE_LENGTH = 100;
    std::string out = "alignas(8) constexpr unsigned char ";
    out += name;
    out += "[] =\n    \"";
    std::size_t line = 0;
    for (char character : bytes) {
        if (line >= LINE_LENGTH) {
            out += "\"\n    \"";
            line = 0;
        }
        auto const byte = (unsigned char)character;
        if (byte >= 0x20 && byte < 0x7f && character != '"' && character != '\\' && character != '?') {
            out += character;
            ++line;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out += escaped;
            line += 4;
        }
    }
    out += "\";\n";
    return out;
}

}
