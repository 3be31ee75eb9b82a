/*
 * Finds the inline scripts of a page and turns a script's text into a hash source for a content
 * security policy. The scan is a plain forward text search, not an HTML parse: it locates a start
 * tag, checks its attributes for src, and takes everything up to the closing tag. Hashing is a
 * separate step on exact bytes, so the extracted text must not be trimmed or re-encoded in
 * between.
 */
#include "page_scripts.h"

#include "framework/base64.h"
#include "framework/text.h"

#include <algorithm>
#include <cctype>
#include <sodium.h>

namespace tovi::assets {

namespace {

bool is_name_boundary(char character)
{
    return std::isspace((unsigned char)character) || character == '>' || character == '/';
}

// Whether the start tag's attribute text holds a src attribute. Quoted values are skipped,
// so a data attribute whose value mentions "src=" does not count.
bool has_src_attribute(std::string_view attributes)
{
    std::size_t position = 0;
    while (position < attributes.size()) {
        char const character = attributes[position];
        if (character == '"' || character == '\'') {
            auto const closing = attributes.find(character, position + 1);
            if (closing == std::string_view::npos)
                return false;
            position = closing + 1;
            continue;
        }
        if (std::isspace((unsigned char)character) || character == '/') {
            ++position;
            continue;
        }
        auto name_end = position;
        while (name_end < attributes.size() && !std::isspace((unsigned char)attributes[name_end])
               && attributes[name_end] != '=' && attributes[name_end] != '/')
            ++name_end;
        // Only a stray '=' gives an empty name here; taking it as one character keeps the loop
        // advancing.
        if (name_end == position)
            name_end = position + 1;
        if (attributes.substr(position, name_end - position) == "src")
            return true;
        position = name_end;
        if (position < attributes.size() && attributes[position] == '=') {
            ++position;
            // An unquoted value is skipped here, so data-x=src is not read as a name; a quoted one
            // is left to the quote branch above.
            if (position < attributes.size() && attributes[position] != '"' && attributes[position] != '\'') {
                while (position < attributes.size() && !std::isspace((unsigned char)attributes[position]))
                    ++position;
            }
        }
    }
    return false;
}

}

std::vector<std::string> inline_scripts(std::string_view html)
{
    // Tag and attribute names are case-insensitive; the script text itself is taken from
    // the original so that its hash covers the exact bytes the browser sees.
    std::string const lower = framework::text::to_ascii_lower(html);
    std::vector<std::string> scripts;
    std::size_t position = 0;
    while (true) {
        auto const start = lower.find("<script", position);
        if (start == std::string::npos)
            break;
        auto const after_name = start + 7;
        // A longer name such as <scripts> is not a script element.
        if (after_name < lower.size() && !is_name_boundary(lower[after_name])) {
            position = after_name;
            continue;
        }
        auto const tag_end = lower.find('>', after_name);
        if (tag_end == std::string::npos)
            break;
        auto const content_start = tag_end + 1;
        auto content_end = lower.find("</script", content_start);
        // An unclosed script runs to the end of the page.
        if (content_end == std::string::npos)
            content_end = lower.size();
        // Offsets found in the lowered copy also index html, so both must have the same length.
        if (!has_src_attribute(std::string_view(lower).substr(after_name, tag_end - after_name)))
            scripts.emplace_back(html.substr(content_start, content_end - content_start));
        position = content_end;
    }
    return scripts;
}

std::string script_hash_source(std::string_view script)
{
    // 32 digest bytes become 44 base64 characters; with 8 before and 1 after, that makes 53.
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<unsigned char const*>(script.data()), script.size());
    return "'sha256-" + framework::encode_base64(digest) + "'";
}

}
