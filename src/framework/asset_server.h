#pragma once

#include "framework/context.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// How the application's own origin is answered from the embedded asset table. Free of any
// web-view type so that look-up, decompression and the policy header are tested directly.
namespace tovi::framework::assets {

// The placeholder that the page's inline style element carries in its nonce attribute;
// every response of a page replaces it with that response's nonce.
inline constexpr std::string_view NONCE_PLACEHOLDER = "__TOVI_NONCE__";

// The request path of an address of the own origin: "tovi://localhost/a/b?x#y" -> "/a/b";
// a bare "index.html" (a window definition's url) -> "/index.html". Percent escapes are
// decoded.
std::string request_path(std::string_view uri_or_path);

// The asset for a path: the path itself, then path + ".html", then path + "/index.html",
// finally the page "/index.html" (so routes of the interface get the page). nullptr only
// when the table has no page either.
EmbeddedAsset const* find_asset(EmbeddedAssets const& assets, std::string_view path);

std::expected<std::string, std::string> decompress(EmbeddedAsset const& asset);

// The decompressed bytes of the asset whose key is exactly `path`, with none of the page
// fallbacks of find_asset, so a missing file is an error rather than the page's bytes.
std::expected<std::string, std::string> read_asset(EmbeddedAssets const& assets, std::string_view path);

// A fresh nonce: 16 random bytes as base64.
std::string generate_nonce();

// The policy sent with a page: `policy` with the script hashes added to script-src and
// "'nonce-NONCE'" added to style-src (a directive is added when the policy lacks it).
std::string page_policy(std::string_view policy, std::vector<std::string> const& script_hashes,
                        std::string_view nonce);

// Every nonce placeholder of the page replaced by `nonce`.
std::string apply_nonce(std::string_view html, std::string_view nonce);

struct AssetResponse {
    int status { 200 };
    std::string body;
    std::string content_type;
    // Set for pages only.
    std::optional<std::string> content_security_policy;
};

// The whole answer to one request of the own origin.
AssetResponse serve(EmbeddedAssets const& assets, std::string_view policy, std::string_view uri_or_path,
                    std::function<std::string()> const& make_nonce = generate_nonce);

}
