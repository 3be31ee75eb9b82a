/*
 * Checks which URLs the shell plugin opens by letting the desktop machinery start a real handler
 * script and reading what it logged. HandlerEnvironment installs the script and points the process
 * at it before the tests run, and each test then calls the plugin and compares the answer with the
 * log. The log is shared by all tests and is never cleared, so every check looks for its own URL.
 */
#include "framework/plugins/shell_plugin.h"
#include "plugin_fixture.h"

#include <chrono>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace {

using tovi::test::PluginApp;
using tovi::test::TempDir;

// GIO reads the desktop's handler database once per process, so the handlers of these tests
// are installed in the system data folders before any test runs: a script that appends each
// URL it is started with to a file.
class HandlerEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        auto share = m_root.path() / "share";
        auto applications = share / "applications";
        std::filesystem::create_directories(applications);
        m_log = m_root.path() / "opened.txt";
        auto script = m_root.path() / "handler.sh";
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << m_log.string() << "'\n";
        // The desktop entry starts the script directly, so it needs execute permission.
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
        // The handler also claims file URLs. If the plugin let one through, it would show up in
        // the log, so a refusal cannot be mistaken for a missing handler.
        std::ofstream(applications / "tovi-test-handler.desktop")
            << "[Desktop Entry]\nType=Application\nName=Test handler\nExec=" << script.string()
            << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;x-scheme-handler/mailto;"
               "x-scheme-handler/tel;x-scheme-handler/file;\nNoDisplay=true\n";
        std::ofstream(applications / "mimeapps.list")
            << "[Default Applications]\n"
               "x-scheme-handler/https=tovi-test-handler.desktop\nx-scheme-handler/http=tovi-test-handler.desktop\n"
               "x-scheme-handler/mailto=tovi-test-handler.desktop\nx-scheme-handler/tel=tovi-test-handler.desktop\n"
               "x-scheme-handler/file=tovi-test-handler.desktop\n";
        setenv("XDG_DATA_DIRS", share.c_str(), 1);
        // This folder is never created, which keeps the machine's own default applications out of
        // the lookup.
        setenv("XDG_CONFIG_DIRS", (m_root.path() / "etc").c_str(), 1);
        setenv("GIO_USE_VFS", "local", 1);
        // Kept in a static because the tests have no access to the environment object that the
        // framework holds.
        s_log = m_log;
    }

    static std::filesystem::path log() { return s_log; }

private:
    TempDir m_root;
    std::filesystem::path m_log;
    static inline std::filesystem::path s_log;
};

// The initialiser registers the environment before main runs, early enough for its SetUp to come
// before the first test. GoogleTest takes ownership and deletes the object.
[[maybe_unused]] testing::Environment* const handler_environment = testing::AddGlobalTestEnvironment(new HandlerEnvironment);

// Returns the whole log, or an empty string while no handler has written one yet.
std::string opened_urls()
{
    std::ifstream input(HandlerEnvironment::log());
    std::stringstream text;
    text << input.rdbuf();
    return text.str();
}

// The handler is a separate process that may write after the plugin has answered, so the log is
// polled up to 100 times with 50 ms between tries, about five seconds. The newline in the search
// ensures that the logged line ends where the URL does, so a longer URL does not count as a match.
bool wait_until_opened(std::string const& url)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (opened_urls().find(url + "\n") != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct OpenCase {
    std::string url;
    bool allowed;
};

class ShellOpenScope : public testing::TestWithParam<OpenCase> { };

TEST_P(ShellOpenScope, OpensOnlyUrlsOfTheScopeWithTheDefaultHandler)
{
    PluginApp app;
    auto plugin = tovi::framework::make_shell_plugin();
    auto const& [url, allowed] = GetParam();
    auto result = app.call(*plugin, "open", { { "path", url } });
    if (allowed) {
        ASSERT_TRUE(result.has_value()) << result.error();
        EXPECT_TRUE(wait_until_opened(url)) << url;
    } else {
        ASSERT_FALSE(result.has_value()) << url;
        EXPECT_EQ(result.error(), "Refused to open " + url + ": it is not allowed by the shell open scope");
        // Gives a handler that was started by mistake a moment to write before the log is checked.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        // With an empty URL the search text would be a bare newline, which matches any line logged
        // by another case.
        if (!url.empty()) {
            EXPECT_EQ(opened_urls().find(url + "\n"), std::string::npos);
        }
    }
}

// The refused cases include near misses of the allowed patterns: https: without the slashes, a
// mailto address with path steps, and a leading space before a URL that is otherwise fine. FILE in
// capitals shows that letter case does not get a scheme past the scope.
INSTANTIATE_TEST_SUITE_P(
    Urls, ShellOpenScope,
    testing::Values(OpenCase { "https://example.org/releases?tab=1", true }, OpenCase { "http://example.org/", true },
                    OpenCase { "mailto:support@orvane.invalid", true }, OpenCase { "tel:+15551234567", true },
                    OpenCase { "file:///etc/passwd", false }, OpenCase { "FILE:///etc/passwd", false },
                    OpenCase { "javascript:alert(1)", false }, OpenCase { "ftp://example.org/x", false },
                    OpenCase { "/usr/bin/xterm", false }, OpenCase { "https:example.org", false },
                    OpenCase { "mailto:a@b/../../x", false }, OpenCase { " https://example.org", false },
                    OpenCase { "", false }));

// The scope allows this scheme but the test handler does not claim it, so the call passes the
// scope check and fails later. The different opening words of the error, Failed instead of
// Refused, show which step gave up.
TEST(ShellOpen, SchemeInTheScopeWithoutHandlerAnswersTheHandlersError)
{
    PluginApp app;
    auto plugin = tovi::framework::make_shell_plugin();
    auto result = app.call(*plugin, "open", { { "path", "ms-settings:privacy-microphone" } });
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("Failed to open ms-settings:privacy-microphone: ")) << result.error();
}

TEST(ShellOpen, NamedProgramAndMissingPathAreRefused)
{
    PluginApp app;
    auto plugin = tovi::framework::make_shell_plugin();
    // The URL matches the scope, so the named program is what causes the refusal.
    auto with = app.call(*plugin, "open", { { "path", "https://example.org/with" }, { "with", "firefox" } });
    ASSERT_FALSE(with.has_value());
    auto missing = app.call(*plugin, "open", nlohmann::ordered_json::object());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "invalid args `path` for command `open`: command open missing required key path");
}

TEST(ShellOpen, OpeningIsOffWithoutTheShellSetting)
{
    PluginApp app;
    // The URL list still allows https here. Clearing the plugin settings alone turns opening off.
    app.app_context.config.plugins = nlohmann::ordered_json::object();
    auto plugin = tovi::framework::make_shell_plugin();
    EXPECT_FALSE(app.call(*plugin, "open", { { "path", "https://example.org/off" } }).has_value());
}

}
