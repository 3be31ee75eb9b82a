/*
 * Parses CSV text in one pass, tracking only whether the current character lies inside quotes.
 */
#pragma once

#include <string>
#include <vector>

namespace tovi::test {

// Splits CSV text back into records of fields, the way spreadsheet programs read it.
inline std::vector<std::vector<std::string>> parse_csv(std::string const& text)
{
    // There is always a last record with a last field to append to, even before the first
    // character.
    std::vector<std::vector<std::string>> records(1, std::vector<std::string>(1));
    bool quoted = false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        char const c = text[index];
        auto& field = records.back().back();
        if (quoted) {
            // A doubled quote inside quotes stands for one quote, and the index skips its second
            // half: "a""b" gives a"b. Commas and line breaks inside quotes are plain content.
            if (c == '"' && index + 1 < text.size() && text[index + 1] == '"') {
                field += '"';
                ++index;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            records.back().emplace_back();
        } else if (c == '\n') {
            records.emplace_back(1);
        } else {
            field += c;
        }
    }
    // A final line break opens a record with one empty field, which is dropped here. Empty text
    // therefore gives no records.
    if (records.back().size() == 1 && records.back().front().empty())
        records.pop_back();
    return records;
}

}
