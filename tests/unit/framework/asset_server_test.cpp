/*
 * Checks how the app's embedded files are found, unpacked and sent to a page. A request URI is
 * reduced to a decoded path, the path is looked up with fallbacks that end at /index.html, and
 * serve unpacks the entry and gives it a status and content type. For an HTML page it also puts a
 * new nonce into both the markup and the security policy. The Table helper builds the compressed
 * entries in memory.
 */
#include "framework/asset_server.h"
#include "framework/content_type.h"

#include <brotli/encode.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <list>

using namespace tovi::framework;

namespace {

// A table like the generated one: each entry's bytes compressed with brotli.
class Table {
public:
    // The entry gets a raw pointer to the compressed bytes, so they are stored in the table first.
    // The uncompressed length is noted too.
    void add(std::string_view key, std::string content, std::string_view type = "")
    {
        auto& stored = m_bytes.emplace_back(BrotliEncoderMaxCompressedSize(content.size()) + 16);
        // Goes in as the room available and comes back as the number of bytes written. The vector
        // is then cut to that size before its pointer is taken.
        std::size_t size = stored.size();
        EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                          content.size(), reinterpret_cast<std::uint8_t const*>(content.data()),
                                          &size, stored.data()));
        stored.resize(size);
        auto& kept_key = m_keys.emplace_back(key);
        assets.assets.push_back({ kept_key, type, stored.data(), stored.size(), content.size() });
    }
    EmbeddedAssets assets;

private:
    // A list, because its elements stay where they are when more are added or the Table is moved,
    // as when sample_table returns it. A copied Table would still point into the lists of the
    // first one.
    std::list<std::vector<std::uint8_t>> m_bytes;
    std::list<std::string> m_keys;
};

constexpr std::string_view PAGE = R"(<html><head><style nonce="__TOVI_NONCE__">body{}</style></head><body></body></html>)";
constexpr std::string_view POLICY = "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                    "connect-src ipc: http://ipc.localhost";

Table sample_table()
{
    Table table;
    table.add("/index.html", std::string(PAGE));
    table.add("/assets/index-ByyZjj3G.css", "body{color:red}");
    // One letter repeated packs down to very little, so a body of 14594 bytes proves that the
    // content was unpacked.
    table.add("/sounds/stop.wav", std::string(14594, 'w'));
    table.add("/docs.html", "<p>docs</p>");
    table.add("/guide/index.html", "<p>guide</p>");
    table.assets.global_script_hashes = { "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='" };
    // The page has no script hashes of its own, so the global hash is the one its policy must
    // show.
    table.assets.page_hashes["/index.html"] = {};
    return table;
}

}

TEST(AssetServer, RequestPaths)
{
    EXPECT_EQ(assets::request_path("index.html"), "/index.html");
    EXPECT_EQ(assets::request_path("tovi://localhost/record-button"), "/record-button");
    EXPECT_EQ(assets::request_path("tovi://localhost"), "/");
    EXPECT_EQ(assets::request_path("tovi://localhost/settings/about?x=1#top"), "/settings/about");
    EXPECT_EQ(assets::request_path("tovi://localhost/a%20b"), "/a b");
    // Escapes work in either case of hex digit, and an escaped slash becomes an ordinary one.
    EXPECT_EQ(assets::request_path("tovi://localhost/a%2fb%2F%41"), "/a/b/A");
    // The decoded zero byte stays part of the path. The explicit length 4 is needed because a C
    // string would end after "/a".
    EXPECT_EQ(assets::request_path("/a%00b"), std::string("/a\0b", 4));
    // One broken escape leaves the whole text as it was; nothing is decoded in part.
    for (char const* broken : { "/a%zz", "/a%2", "/a%" })
        EXPECT_EQ(assets::request_path(broken), broken);
}

TEST(AssetServer, LookUpFallsBackToHtmlThenIndexThenThePage)
{
    auto table = sample_table();
    struct Case {
        char const* path;
        char const* key;
    };
    // The exact key is tried first, then the path with .html, then index.html in that folder, and
    // last the main page. That last step lets addresses such as /settings/keyboard open the app,
    // but it also answers a missing .js file with HTML.
    for (auto const& [path, key] : std::initializer_list<Case> {
             { "/index.html", "/index.html" },
             { "/sounds/stop.wav", "/sounds/stop.wav" },
             { "/docs", "/docs.html" },
             { "/guide", "/guide/index.html" },
             { "/guide/", "/guide/index.html" },
             { "/record-button", "/index.html" },
             { "/settings/keyboard", "/index.html" },
             { "/no/such/file.js", "/index.html" },
             { "/", "/index.html" },
         }) {
        auto const* asset = assets::find_asset(table.assets, path);
        ASSERT_NE(asset, nullptr) << path;
        EXPECT_EQ(asset->key, key) << path;
    }
    // With no main page to fall back on, the result is null, which callers have to expect.
    EXPECT_EQ(assets::find_asset(EmbeddedAssets {}, "/index.html"), nullptr);
}

// A sound read for a media element must be the sound or an error, never the page that
// answers unknown paths.
TEST(AssetServer, ReadingAnAssetTakesItsExactKeyOnly)
{
    auto table = sample_table();
    EXPECT_EQ(assets::read_asset(table.assets, "/sounds/stop.wav"), std::string(14594, 'w'));
    // "/docs" would be found by find_asset, but here no fallback applies and no leading slash is
    // added.
    for (auto path : { "/sounds/start.wav", "/docs", "sounds/stop.wav", "" })
        EXPECT_EQ(assets::read_asset(table.assets, path), std::unexpected(fmt::format("asset not found: {}", path)))
            << path;
}

TEST(AssetServer, ContentTypesByExtension)
{
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-BhXNPUKp.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/index-ByyZjj3G.css"), "text/css");
    EXPECT_EQ(content_type_for("/sounds/paste.wav"), "audio/wav");
    EXPECT_EQ(content_type_for("/blob"), "application/octet-stream");
}

TEST(AssetServer, PolicyGetsTheScriptHashesAndTheNonce)
{
    // The hash and the nonce are appended to the sources already listed, and the other directives
    // stay untouched and in order.
    EXPECT_EQ(assets::page_policy(POLICY, { "'sha256-abc='" }, "N0nce"),
              "default-src 'self'; script-src 'self' 'sha256-abc='; style-src 'self' 'unsafe-inline' 'nonce-N0nce'; "
              "connect-src ipc: http://ipc.localhost");
    // Missing directives are added rather than dropped.
    EXPECT_EQ(assets::page_policy("default-src 'self'", { "'sha256-x'" }, "n"),
              "default-src 'self'; script-src 'sha256-x'; style-src 'nonce-n'");
}

TEST(AssetServer, PageIsSentWithPolicyAndAFreshNoncePerResponse)
{
    auto table = sample_table();
    int counter = 0;
    // Predictable nonces show which response used which one, and the counter tells how often one
    // was asked for.
    auto make_nonce = [&] { return "nonce" + std::to_string(++counter); };
    auto first = assets::serve(table.assets, POLICY, "tovi://localhost/record-button", make_nonce);
    auto second = assets::serve(table.assets, POLICY, "tovi://localhost/index.html", make_nonce);
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.content_type, "text/html");
    ASSERT_TRUE(first.content_security_policy);
    EXPECT_NE(first.content_security_policy->find("'nonce-nonce1'"), std::string::npos);
    // The global script hash has to reach the policy that is actually sent, not only the result of
    // page_policy.
    EXPECT_NE(first.content_security_policy->find("script-src 'self' 'sha256-AAAA"), std::string::npos);
    EXPECT_NE(first.body.find(R"(<style nonce="nonce1">)"), std::string::npos) << first.body;
    EXPECT_EQ(first.body.find(assets::NONCE_PLACEHOLDER), std::string::npos);
    EXPECT_NE(second.body.find(R"(<style nonce="nonce2">)"), std::string::npos);

    auto sound = assets::serve(table.assets, POLICY, "tovi://localhost/sounds/stop.wav", make_nonce);
    EXPECT_EQ(sound.content_type, "audio/wav");
    EXPECT_EQ(sound.body.size(), 14594u);
    EXPECT_FALSE(sound.content_security_policy);
    // Still 2 after three responses: the sound asked for no nonce.
    EXPECT_EQ(counter, 2);
}

TEST(AssetServer, NoncesAreRandomBase64)
{
    auto a = assets::generate_nonce(), b = assets::generate_nonce();
    // 24 characters is the base64 length of 16 to 18 bytes.
    EXPECT_EQ(a.size(), 24u);
    EXPECT_NE(a, b);
}

TEST(AssetServer, CorruptEntryIsAServerError)
{
    Table table;
    table.add("/index.html", "<p>x</p>");
    static std::uint8_t const garbage[] = { 1, 2, 3, 4 };
    // The key still matches, so the lookup succeeds and only the unpacking can fail. That must
    // give a 500, not an empty page with status 200.
    table.assets.assets[0].compressed = garbage;
    table.assets.assets[0].compressed_size = sizeof garbage;
    auto response = assets::serve(table.assets, POLICY, "/index.html");
    EXPECT_EQ(response.status, 500);
}
