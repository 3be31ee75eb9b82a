#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tovi::assets {

// The text of every inline script element of an HTML page, in page order. A script element
// with a src attribute loads a file and has no inline text that a policy hash could cover.
std::vector<std::string> inline_scripts(std::string_view html);

// The policy's hash-source form of a script: a single quote, "sha256-", the base64 form of
// the SHA-256 digest of the script's bytes, a single quote (53 characters).
std::string script_hash_source(std::string_view script);

}
