/*
 * Turns a request address into a response from the embedded, Brotli-compressed asset table. The
 * address is reduced to a decoded path, the path is looked up with fallbacks, and the asset found
 * is decompressed. HTML gets two more steps that must share one nonce: it goes into the policy
 * header and into the page's placeholders. The functions keep no state of their own, so each
 * request decompresses its asset again.
 */
#include "framework/asset_server.h"

#include "framework/base64.h"
#include "framework/content_type.h"
#include "framework/text.h"

#include <array>
#include <brotli/decode.h>
#include <fmt/format.h>
#include <glib.h>
#include <random>
#include <sys/random.h>
#include <vector>

namespace tovi::framework::assets {

namespace {

// Every escape is decoded, an encoded "/" or NUL too. A path with a broken escape is kept as
// it was written: it names no file, so it gets the page like any other unknown route.
std::string percent_decode(std::string_view text)
{
    std::string const escaped(text);
    // The null third argument means that no decoded character is forbidden; a null result
    // therefore stands for a malformed escape.
    GBytes* bytes = g_uri_unescape_bytes(escaped.c_str(), static_cast<gssize>(escaped.size()), nullptr, nullptr);
    if (!bytes)
        return escaped;
    gsize size = 0;
    auto const* data = static_cast<char const*>(g_bytes_get_data(bytes, &size));
    // The bytes are copied with their length, which keeps embedded NULs, and before the unref that
    // may free them. The data pointer can be null when the size is zero.
    std::string decoded(data ? data : "", size);
    g_bytes_unref(bytes);
    return decoded;
}

// Linear scan for an identical key. The result points into the table, so it must not outlive the
// table's storage.
EmbeddedAsset const* exact(EmbeddedAssets const& assets, std::string_view key)
{
    for (auto const& asset : assets.assets) {
        if (asset.key == key)
            return &asset;
    }
    return nullptr;
}

}

std::string request_path(std::string_view uri)
{
    if (auto scheme = uri.find("://"); scheme != std::string_view::npos) {
        auto after = uri.substr(scheme + 3);
        auto slash = after.find_first_of("/?#");
        uri = slash == std::string_view::npos ? std::string_view {} : after.substr(slash);
    }
    // The query is cut before decoding, so an escaped question mark stays in the path: "/a%3Fb?x"
    // becomes "/a?b".
    if (auto end = uri.find_first_of("?#"); end != std::string_view::npos)
        uri = uri.substr(0, end);
    auto path = percent_decode(uri);
    if (path.empty() || path.front() != '/')
        path.insert(path.begin(), '/');
    return path;
}

EmbeddedAsset const* find_asset(EmbeddedAssets const& assets, std::string_view path)
{
    std::string key(path);
    if (auto const* found = exact(assets, key))
        return found;
    if (auto const* found = exact(assets, key + ".html"))
        return found;
    // Trailing slashes go so that "/docs/" and "/docs" both try "/docs/index.html". The root is
    // reduced to the empty string below, or its key would start with two slashes.
    auto folder = key;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    if (auto const* found = exact(assets, (folder == "/" ? std::string() : folder) + "/index.html"))
        return found;
    return exact(assets, "/index.html");
}

std::expected<std::string, std::string> decompress(EmbeddedAsset const& asset)
{
    std::string out(asset.size, '\0');
    // Goes in as the buffer's capacity and comes back as the number of bytes written. A stream
    // that needs more than asset.size bytes fails; a shorter one is trimmed by the resize.
    std::size_t decoded_size = out.size();
    auto const result = BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded_size,
                                                reinterpret_cast<std::uint8_t*>(out.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS)
        return std::unexpected(fmt::format("failed to decompress the asset {}", asset.key));
    out.resize(decoded_size);
    return out;
}

std::expected<std::string, std::string> read_asset(EmbeddedAssets const& assets, std::string_view path)
{
    auto const* asset = exact(assets, path);
    if (!asset)
        return std::unexpected(fmt::format("asset not found: {}", path));
    return decompress(*asset);
}

std::string generate_nonce()
{
    std::array<std::uint8_t, 16> bytes {};
    // A short or failed read is not patched up: all 16 bytes are drawn again from the other
    // source.
    if (getrandom(bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<unsigned char>(device());
    }
    return encode_base64(bytes);
}

std::string page_policy(std::string_view policy, std::vector<std::string> const& script_hashes, std::string_view nonce)
{
    // Split into directives, extend the two that the page needs, and join them again with
    // "; " in their original order.
    std::vector<std::string> directives;
    std::size_t start = 0;
    // The bound includes policy.size(), since a policy ending in ";" puts start exactly there;
    // that last empty piece is dropped.
    while (start <= policy.size()) {
        auto end = policy.find(';', start);
        auto piece = text::trim(policy.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!piece.empty())
            directives.emplace_back(piece);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    auto extend = [&](std::string_view name, std::vector<std::string> const& sources) {
        // With no sources the directive stays as it is. Adding a bare "script-src" would forbid
        // all scripts.
        if (sources.empty())
            return;
        for (auto& directive : directives) {
            // The added space keeps "script-src" from matching "script-src-elem". The search ends
            // at the first match, which is the one browsers honour when a directive is repeated.
            if (directive == name || directive.starts_with(std::string(name) + " ")) {
                for (auto const& source : sources)
                    directive += " " + source;
                return;
            }
        }
        std::string added(name);
        for (auto const& source : sources)
            added += " " + source;
        directives.push_back(std::move(added));
    };
    // With hash H and nonce N, "default-src 'self'; style-src 'self'" becomes "default-src 'self';
    // style-src 'self' 'nonce-N'; script-src H": the missing directive goes to the end, the
    // present one grows in place.
    extend("script-src", script_hashes);
    if (!nonce.empty())
        extend("style-src", { fmt::format("'nonce-{}'", nonce) });
    std::string joined;
    for (auto const& directive : directives) {
        if (!joined.empty())
            joined += "; ";
        joined += directive;
    }
    return joined;
}

std::string apply_nonce(std::string_view html, std::string_view nonce)
{
    std::string out;
    out.reserve(html.size());
    std::size_t position = 0;
    while (true) {
        auto found = html.find(NONCE_PLACEHOLDER, position);
        if (found == std::string_view::npos) {
            out.append(html.substr(position));
            return out;
        }
        out.append(html.substr(position, found - position));
        out.append(nonce);
        // The search resumes in the source text behind the placeholder, so the inserted nonce is
        // never scanned itself.
        position = found + NONCE_PLACEHOLDER.size();
    }
}

AssetResponse serve(EmbeddedAssets const& assets, std::string_view policy, std::string_view uri_or_path,
                    std::function<std::string()> const& make_nonce)
{
    AssetResponse response;
    auto const* asset = find_asset(assets, request_path(uri_or_path));
    if (!asset) {
        response.status = 404;
        response.content_type = "text/plain";
        response.body = "not found";
        return response;
    }
    auto body = decompress(*asset);
    if (!body) {
        response.status = 500;
        response.content_type = "text/plain";
        response.body = body.error();
        return response;
    }
    response.content_type = asset->content_type.empty() ? std::string(content_type_for(asset->key))
                                                        : std::string(asset->content_type);
    // A prefix test, so that a type with a charset parameter still counts as a page.
    if (response.content_type.starts_with("text/html")) {
        // Called once per page: the header and the body must carry the same value, or the browser
        // rejects the inline style.
        auto const nonce = make_nonce();
        std::vector<std::string> hashes = assets.global_script_hashes;
        // Looked up by the key of the asset found, not the requested path, so a route that fell
        // back to "/index.html" gets that page's hashes.
        if (auto page = assets.page_hashes.find(std::string(asset->key)); page != assets.page_hashes.end())
            hashes.insert(hashes.end(), page->second.begin(), page->second.end());
        response.content_security_policy = page_policy(policy, hashes, nonce);
        response.body = apply_nonce(*body, nonce);
    } else {
        response.body = std::move(*body);
    }
    return response;
}

}
