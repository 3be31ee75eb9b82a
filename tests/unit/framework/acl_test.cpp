/*
 * Pins down the access rules applied to a page's requests. A sample grant lists plugin commands,
 * window labels, URL patterns and path patterns, and the tests ask the acl functions about single
 * cases, most of them near misses of an allowed one. bridge_refusal combines the page, window and
 * command checks and gives either no value or the text of the refusal. URLs and file paths have
 * scopes of their own, in which a deny pattern wins over an allow pattern.
 */
#include "framework/acl.h"
#include "framework/web_data.h"
#include "test_support/fake_app.h"

#include <gtest/gtest.h>

using namespace tovi::framework;

namespace {

// The grant as the configuration resolves it, reduced to what the rules look at.
PermissionGrant sample_grant()
{
    PermissionGrant grant;
    // Full command keys, compared as a whole. Commands without the "plugin:" prefix are not
    // listed, as they need no grant.
    grant.commands = { "plugin:log|log", "plugin:shell|open", "plugin:fs|read_file", "plugin:os|platform" };
    grant.window_patterns = { "main", "record-button" };
    grant.shell_open_urls.allow = { "https://**", "http://**", "mailto:*", "tel:*", "x-apple.systempreferences:**",
                                    "ms-settings:**" };
    grant.fs_paths.allow = { "$APPCONFIG", "$APPDATA", "$APPLOCALDATA", "$APPCACHE", "$APPLOG", "$APPCONFIG",
                             "$APPCONFIG/**", "$APPDATA", "$APPDATA/**", "$APPLOCALDATA", "$APPLOCALDATA/**",
                             "$APPCACHE", "$APPCACHE/**", "$APPLOG", "$APPLOG/**" };
    grant.fs_paths.deny = { "$APPLOCALDATA/webkitgtk/**" };
    return grant;
}

}

TEST(Acl, OwnOriginOnly)
{
    for (auto uri : { "tovi://localhost", "tovi://localhost/", "tovi://localhost/record-button", "tovi://localhost/index.html?x" })
        EXPECT_TRUE(acl::is_own_origin(uri)) << uri;
    // The host must end right after "localhost", at a slash or at the end of the text. A plain
    // prefix test would let the first two through.
    for (auto uri : { "tovi://localhost.evil.example/", "tovi://localhostx/", "https://localhost/", "tovi://other/",
                      "about:blank", "" })
        EXPECT_FALSE(acl::is_own_origin(uri)) << uri;
}

TEST(Acl, DevelopmentServerPagesCountOnlyWhereTheGrantNamesIt)
{
    auto release = sample_grant();
    auto development = sample_grant();
    // The only difference between the two grants, so any difference in the answers below comes
    // from it.
    development.dev_origin = "http://localhost:1420";
    for (auto uri : { "http://localhost:1420", "http://localhost:1420/", "http://localhost:1420/record-button",
                      "http://localhost:1420/index.html?x#y" }) {
        EXPECT_TRUE(acl::is_app_page(development, uri)) << uri;
        EXPECT_FALSE(acl::is_app_page(release, uri)) << uri;
    }
    for (auto uri : { "http://localhost:14200/", "http://localhost:1420.evil.example/", "https://localhost:1420/",
                      "http://127.0.0.1:1420/", "http://localhost/" })
        EXPECT_FALSE(acl::is_app_page(development, uri)) << uri;
    EXPECT_TRUE(acl::is_app_page(release, "tovi://localhost/index.html"));
    // Naming a development server adds an origin; the app's own pages still count.
    EXPECT_TRUE(acl::is_app_page(development, "tovi://localhost/index.html"));

    auto const page = "http://localhost:1420/settings/permissions";
    EXPECT_EQ(acl::bridge_refusal(release, "get_settings", "main", page), "Command get_settings not allowed by ACL");
    EXPECT_EQ(acl::bridge_refusal(release, "plugin:log|log", "main", page), "Command plugin:log|log not allowed by ACL");
    EXPECT_EQ(acl::bridge_refusal(development, "get_settings", "main", page), std::nullopt);
    EXPECT_EQ(acl::bridge_refusal(development, "plugin:log|log", "record-button", page), std::nullopt);
    // Being an app page is not enough for a plugin command: write_file is missing from the grant,
    // so it is refused here as well.
    EXPECT_EQ(acl::bridge_refusal(development, "plugin:fs|write_file", "main", page),
              "Command plugin:fs|write_file not allowed by ACL");
}

TEST(Acl, CommandNeedsKeyWindowAndOrigin)
{
    auto grant = sample_grant();
    struct Case {
        char const* key;
        char const* window;
        char const* page;
        bool allowed;
    };
    // Each refused row breaks one condition and keeps the others: the window, the page, the
    // command, and last a key that is merely the beginning of a granted one.
    for (auto const& [key, window, page, allowed] : std::initializer_list<Case> {
             { "plugin:log|log", "main", "tovi://localhost/index.html", true },
             { "plugin:log|log", "record-button", "tovi://localhost/record-button", true },
             { "plugin:log|log", "other", "tovi://localhost/index.html", false },
             { "plugin:log|log", "main", "https://example.com/", false },
             { "plugin:window|set_position", "main", "tovi://localhost/index.html", false },
             { "plugin:log|lo", "main", "tovi://localhost/index.html", false },
         })
        EXPECT_EQ(acl::command_allowed(grant, key, window, page), allowed) << key << " " << window << " " << page;
    EXPECT_EQ(acl::not_allowed_text("plugin:window|set_position"), "Command plugin:window|set_position not allowed by ACL");
}

TEST(Acl, ShellOpenScope)
{
    auto grant = sample_grant();
    for (auto url : { "https://example.com/a/b?c=d", "http://x", "mailto:someone@example.com", "tel:+331234",
                      "ms-settings:privacy-microphone", "x-apple.systempreferences:com.apple.preference" })
        EXPECT_TRUE(acl::shell_url_allowed(grant, url)) << url;
    for (auto url : { "file:///etc/passwd", "javascript:alert(1)", "ftp://host/", "mailto:a/b", "HTTPS://x", "" })
        EXPECT_FALSE(acl::shell_url_allowed(grant, url)) << url;
    grant.shell_open_urls.deny = { "https://blocked.example/**" };
    EXPECT_FALSE(acl::shell_url_allowed(grant, "https://blocked.example/x"));
    EXPECT_TRUE(acl::shell_url_allowed(grant, "https://open.example/x"));
}

TEST(Acl, GlobStars)
{
    EXPECT_TRUE(acl::glob_match("/a/*", "/a/b"));
    EXPECT_FALSE(acl::glob_match("/a/*", "/a/b/c"));
    EXPECT_TRUE(acl::glob_match("/a/**", "/a/b/c"));
    // The double star has to try again here. If it takes just "b", the last star would have to
    // match "c/x/d", which has slashes; taking "b/x/c" leaves "d" and the match succeeds.
    EXPECT_TRUE(acl::glob_match("/a/**/x/*", "/a/b/x/c/x/d"));
    EXPECT_TRUE(acl::glob_match("/a/?", "/a/b"));
    // The question mark stands for one character, but not for a slash.
    EXPECT_FALSE(acl::glob_match("/a/?", "/a//"));
}

TEST(Acl, FsScopeWithVariablesAndTheDeniedWebData)
{
    tovi::test::FakeApp app; // fresh XDG folders
    auto grant = sample_grant();
    auto const& paths = app.paths();
    auto local = *paths.app_local_data_dir();
    auto web = *web_data_dir(paths);
    struct Case {
        std::filesystem::path path;
        bool allowed;
    };
    // The web data folder is refused itself, not only its contents, while "webkitgtk-other" is
    // allowed because the name has to match up to the separator. The path with ".." begins with an
    // allowed folder, so comparing the raw text would wrongly accept it.
    for (auto const& [path, allowed] : std::initializer_list<Case> {
             { local, true },
             { local / "tovi.db", true },
             { local / "logs" / "tovi.log", true },
             { *paths.app_config_dir() / "x.json", true },
             { *paths.app_cache_dir() / "a" / "b", true },
             { web, false },
             { web / "localstorage" / "x.sqlite3", false },
             { local / "webkitgtk-other" / "x", true },
             { local.parent_path(), false },
             { local.parent_path() / "com.orvane.tovi.other" / "x", false },
             { "/etc/passwd", false },
             { local / ".." / "elsewhere", false },
             { "relative/path", false },
         })
        EXPECT_EQ(acl::fs_path_allowed(grant, paths, path), allowed) << path;
    EXPECT_EQ(acl::expand_path_variables("$APPLOG/**", paths), (*paths.app_log_dir()).string() + "/**");
    // A variable name must match in full. The known $APPLOCALDATA followed by an X is unknown, and
    // the result is empty text instead of a half-expanded path.
    EXPECT_EQ(acl::expand_path_variables("$APPLOCALDATAX/a", paths), "");
}

TEST(Acl, BridgeRefusesForeignPagesAndUngrantedPluginCalls)
{
    auto grant = sample_grant();
    // A refusal without a value means that the call goes on to its handler.
    struct Case {
        char const* command;
        char const* window;
        char const* page;
        std::optional<std::string> refusal;
    };
    // App commands depend on the page alone, so "any-window" may call get_settings. Plugin
    // commands also need a granted window and key. An empty page address is treated like a foreign
    // one.
    for (auto const& [command, window, page, refusal] : std::initializer_list<Case> {
             { "get_settings", "main", "tovi://localhost/index.html", std::nullopt },
             { "get_settings", "any-window", "tovi://localhost/x", std::nullopt },
             { "foo", "main", "tovi://localhost/index.html", std::nullopt }, // answered "not found" later
             { "get_settings", "main", "https://example.com/", "Command get_settings not allowed by ACL" },
             { "get_settings", "main", "", "Command get_settings not allowed by ACL" },
             { "plugin:log|log", "record-button", "tovi://localhost/record-button", std::nullopt },
             { "plugin:log|log", "main", "https://example.com/", "Command plugin:log|log not allowed by ACL" },
             { "plugin:log|log", "other", "tovi://localhost/", "Command plugin:log|log not allowed by ACL" },
             { "plugin:fs|write_file", "main", "tovi://localhost/", "Command plugin:fs|write_file not allowed by ACL" },
         })
        EXPECT_EQ(acl::bridge_refusal(grant, command, window, page), refusal) << command << " " << page;
}
