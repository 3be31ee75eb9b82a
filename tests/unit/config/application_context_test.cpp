/*
 * Pins down the application's built-in settings, so that a change to a window, a permission or the
 * content security policy fails here until the test is changed too. Several tests read
 * app_configuration() or permission_grant() and compare plain values. The scope test goes further
 * and asks the framework's access checks about concrete paths under temporary data and cache
 * folders. The last tests decode the embedded icon and build the whole context.
 */
#include "config/application_context.h"
#include "config/embedded_assets.h"
#include "config/embedded_icon.h"
#include "framework/acl.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <unistd.h>

using namespace tovi;

TEST(Configuration, IdentityAndPolicy)
{
    auto config = config::app_configuration();
    EXPECT_EQ(config.identifier, "com.orvane.tovi");
    EXPECT_EQ(config.product_name, "Tovi");
    EXPECT_EQ(config.main_binary_name, "tovi");
    EXPECT_EQ(config.version, config::VERSION);
    // regex_match has to consume the whole string, so an added directive or source fails. The
    // connect-src part ends in exactly two https sources, whose text is left open except that it
    // holds no space or semicolon.
    EXPECT_TRUE(std::regex_match(config.content_security_policy,
                                 std::regex("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                                            "img-src 'self' asset: http://asset.localhost blob: data:; "
                                            "connect-src ipc: http://ipc.localhost https://[^ ;]+ https://[^ ;]+")))
        << config.content_security_policy;
    // A released build names no development server anywhere.
    EXPECT_FALSE(config.dev_url);
    EXPECT_EQ(config.dev_content_security_policy, "");
    EXPECT_FALSE(config.grant.dev_origin);
}

TEST(Configuration, DevelopmentPolicyAddsOnlyTheServerAndItsSocket)
{
    auto const release = config::app_configuration().content_security_policy;
    // The two sources are appended to the end of the string, so they land in connect-src only
    // while that directive stays last in the release policy.
    EXPECT_EQ(config::development_content_security_policy("http://localhost:1420"),
              release + " http://localhost:1420 ws://localhost:1420");
}

TEST(Configuration, WindowsDifferOnlyInTheirSevenSwitches)
{
    auto windows = config::app_configuration().windows;
    ASSERT_EQ(windows.size(), 2u);
    auto const& main = windows[0];
    auto const& button = windows[1];
    EXPECT_EQ(main.label, "main");
    EXPECT_EQ(main.url, "index.html");
    EXPECT_EQ(main.title, "Tovi");
    EXPECT_EQ(std::tuple(main.width, main.height, *main.min_width, *main.min_height), std::tuple(900, 600, 550, 420));
    EXPECT_EQ(button.label, "record-button");
    EXPECT_EQ(button.url, "/record-button");
    EXPECT_EQ(button.title, "");
    EXPECT_EQ(std::tuple(button.width, button.height), std::tuple(100, 100));
    EXPECT_FALSE(button.min_width);
    // Both windows are compared through one tuple in a fixed order, and the button has the
    // opposite value of the main window in every position.
    auto switches = [](framework::WindowDefinition const& w) {
        return std::tuple(w.visible, w.resizable, w.transparent, w.decorations, w.always_on_top, w.skip_taskbar, w.shadow);
    };
    EXPECT_EQ(switches(main), std::tuple(true, true, false, true, false, false, true));
    EXPECT_EQ(switches(button), std::tuple(false, false, true, false, true, true, false));
    for (auto const& w : windows)
        EXPECT_EQ(std::tuple(w.focus, w.maximizable, w.minimizable, w.closable), std::tuple(true, true, true, true));
    // The floating button never takes the focus from the window that it dictates into.
    EXPECT_TRUE(main.focusable);
    EXPECT_FALSE(button.focusable);
}

TEST(Configuration, PluginSettings)
{
    auto plugins = config::app_configuration().plugins;
    // The size is read before the lookups, because operator[] on a non-const container adds a key
    // that is not there.
    EXPECT_EQ(plugins.size(), 2u);
    EXPECT_EQ(plugins["shell"].dump(), R"({"open":true})");
    auto const& endpoints = plugins["updater"]["endpoints"];
    ASSERT_EQ(endpoints.size(), 2u);
    EXPECT_TRUE(endpoints[0].get<std::string>().starts_with("https://"));
    EXPECT_TRUE(endpoints[0].get<std::string>().ends_with("/update/latest.json"));
    EXPECT_TRUE(endpoints[1].get<std::string>().ends_with("/latest.json"));
    // The first endpoint must be a fixed address with no {placeholder} in it.
    EXPECT_EQ(endpoints[0].get<std::string>().find('{'), std::string::npos);
    auto pubkey = plugins["updater"]["pubkey"].get<std::string>();
    // Only the shape of the key is checked: 152 characters are 38 whole groups of four, all from
    // the base64 alphabet, with any padding at the end.
    EXPECT_EQ(pubkey.size(), 152u);
    EXPECT_TRUE(std::regex_match(pubkey, std::regex("[A-Za-z0-9+/]+=*")));
}

TEST(Configuration, GrantCoversBothWindowsWithItsScopes)
{
    auto grant = config::permission_grant();
    EXPECT_EQ(grant.window_patterns, (std::vector<std::string> { "main", "record-button" }));
    std::set<std::string> keys(grant.commands.begin(), grant.commands.end());
    // A set drops repeats, so equal sizes mean that no command is listed twice.
    EXPECT_EQ(keys.size(), grant.commands.size());
    for (auto key : { "plugin:log|log", "plugin:shell|open", "plugin:os|locale", "plugin:updater|download_and_install",
                      "plugin:global-shortcut|unregister_all", "plugin:clipboard-manager|write_text",
                      "plugin:event|emit", "plugin:window|set_size", "plugin:store|values", "plugin:fs|read_text_file_lines_next" })
        EXPECT_TRUE(keys.contains(key)) << key;
    // Some of these are close neighbours of granted commands: set_size is granted while
    // set_position is not, and the shell plugin's open is while its execute is not.
    for (auto key : { "plugin:window|set_position", "plugin:window|show", "plugin:window|hide", "plugin:window|set_focus",
                      "plugin:process|kill", "plugin:fs|write_file", "plugin:shell|execute" })
        EXPECT_FALSE(keys.contains(key)) << key;
    EXPECT_EQ(grant.fs_paths.allow.size(), 15u);
    EXPECT_EQ(grant.fs_paths.deny, (std::vector<std::string> { "$APPLOCALDATA/webkitgtk/**", "$APPCACHE/webkitgtk/**" }));
    EXPECT_TRUE(framework::acl::shell_url_allowed(grant, "ms-settings:privacy-microphone"));
    EXPECT_TRUE(framework::acl::shell_url_allowed(grant, "mailto:someone@example.com"));
    EXPECT_FALSE(framework::acl::shell_url_allowed(grant, "file:///etc/passwd"));
}

// The program's own files are the pages' to read, never to write; the engine's are neither.
TEST(Configuration, FsScopeKeepsThePagesOffTheProgramsOwnFiles)
{
    // The process id keeps parallel runs apart. Both variables are set before the resolver is
    // built, so that its folders fall under this root. The test itself creates none of the paths
    // below.
    auto const root = std::filesystem::temp_directory_path() / ("tovi-grant-" + std::to_string(::getpid()));
    ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
    framework::PathResolver paths("com.orvane.tovi");
    auto const grant = config::permission_grant();
    auto const data = root / "data" / "com.orvane.tovi";
    auto const cache = root / "cache" / "com.orvane.tovi";
    struct Case {
        std::filesystem::path path;
        bool readable;
        bool writable;
    };
    // Near misses show how exactly names are matched: tovi.db-wal is protected but tovi.dbx is
    // not, and recorder is but recorder-old is not. Paths below a protected file name, such as
    // settings.json/inside, are protected as well.
    std::vector<Case> const cases {
        { data / "tovi.db", true, false },
        { data / "tovi.db-journal", true, false },
        { data / "tovi.db-journal" / "inside", true, false },
        { data / "settings.json" / "inside", true, false },
        { data / "tovi.db-wal", true, false },
        { data / "tovi.db-shm", true, false },
        { data / "settings.json", true, false },
        { data / "settings.json.4242.0.tmp", true, false },
        { data / "keybinds.json", true, false },
        { data / "recorder", true, false },
        { data / "recorder" / "abc-0000.wav", true, false },
        { data / "logs", true, false },
        { data / "logs" / "tovi.log", true, false },
        { data / "webkitgtk" / "storage", false, false },
        { cache / "webkitgtk", false, false },
        { cache / "webkitgtk" / "WebKitCache", false, false },
        { data, true, true },
        { data / "notes.json", true, true },
        { data / "tovi.dbx", true, true },
        { data / "recorder-old", true, true },
        { cache / "thumbnails", true, true },
    };
    for (auto const& [path, readable, writable] : cases) {
        EXPECT_EQ(framework::acl::fs_path_allowed(grant, paths, path), readable) << path;
        EXPECT_EQ(framework::acl::fs_path_writable(grant, paths, path), writable) << path;
    }
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CACHE_HOME");
}

TEST(Configuration, DefaultIconIsDecodedFromTheEmbeddedImage)
{
    auto icon = config::default_window_icon(embedded_icon_png());
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->width, 32u);
    EXPECT_EQ(icon->height, 32u);
    // Four bytes per pixel: 32 x 32 x 4 = 4096.
    EXPECT_EQ(icon->rgba.size(), 32u * 32u * 4u);
    // Bytes that are not a PNG, and an empty image, must give an empty result instead of an icon.
    static unsigned char const not_png[] = { 1, 2, 3 };
    EXPECT_FALSE(framework::decode_png(not_png));
    EXPECT_FALSE(config::default_window_icon({}));
}

TEST(Configuration, ContextCarriesAssetsAndPackageInfo)
{
    auto context = build_application_context(embedded_assets());
    EXPECT_EQ(context.package_info.name, "Tovi");
    // The numbers and the text come from the one version of the build and must agree.
    auto const& version = context.package_info.version;
    // Only the three numbers are formatted, so a VERSION with a suffix, such as 1.2.3-beta, would
    // fail here.
    EXPECT_EQ(fmt::format("{}.{}.{}", version.major, version.minor, version.patch), config::VERSION);
    EXPECT_EQ(context.package_info.authors, "Orvane");
    EXPECT_EQ(context.package_info.description, "Tovi - Private voice-to-text");
    EXPECT_EQ(context.package_info.crate_name, "tovi-desktop");
    EXPECT_TRUE(context.default_window_icon);
    bool has_page = false;
    // The page's key starts with a slash, while the main window's url is plain index.html.
    for (auto const& asset : context.assets.assets)
        has_page = has_page || asset.key == "/index.html";
    EXPECT_TRUE(has_page);
}
