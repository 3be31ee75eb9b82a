/*
 * Exercises the command dispatcher by name: each test but the first builds a FakeApp and passes a
 * command name with an empty JSON object to invoke, which yields either a JSON value or an error
 * string. Replies are mostly compared as dumped text, so key order and explicit nulls are part of
 * what is checked.
 */
#include "lib/commands.h"
#include "test_support/dispatch.h"
#include "test_support/fake_app.h"

#include <gtest/gtest.h>
#include <set>

using namespace tovi;
using tovi::test::FakeApp;
using tovi::test::invoke;

TEST(Dispatch, TableHasFortyUniqueCommands)
{
    auto names = command_names();
    EXPECT_EQ(names.size(), 40u);
    // The set collapses repeats, so a name listed twice would leave the first count at 40 and
    // bring this one down to 39.
    std::set<std::string_view> unique(names.begin(), names.end());
    EXPECT_EQ(unique.size(), 40u);
}

TEST(Dispatch, NamesMatchExactly)
{
    FakeApp app;
    // Near misses must not match: a capital letter, a missing last letter, an unknown word, an
    // empty name and a plugin-style name. The name is echoed unchanged, so the empty one gives
    // "Command  not found" with two spaces.
    for (auto name : { "Check_microphone_permission", "check_microphone_permissio", "foo", "", "plugin:log|log" }) {
        auto result = invoke(app, name, nlohmann::ordered_json::object());
        ASSERT_FALSE(result) << name;
        EXPECT_EQ(result.error(), std::string("Command ") + name + " not found");
    }
}

TEST(Dispatch, PermissionRecordsKeepTheirKeyOrder)
{
    FakeApp app;
    auto result = invoke(app, "check_accessibility_permission", nlohmann::ordered_json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dump(),
              R"({"status":"not-applicable","permission_type":"accessibility","prompt_shown":null,"error":null})");
    result = invoke(app, "open_microphone_settings", nlohmann::ordered_json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dump(), R"({"status":"not-determined","permission_type":"microphone","prompt_shown":false,)"
                              R"("error":"Microphone permission is requested when recording starts"})");
    // The reply names input-monitoring although the command says accessibility; the expected text
    // pins that pairing.
    result = invoke(app, "open_accessibility_settings", nlohmann::ordered_json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dump(),
              R"({"status":"not-applicable","permission_type":"input-monitoring","prompt_shown":false,"error":null})");
    result = invoke(app, "probe_fn_watcher_permission", nlohmann::ordered_json::object());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->dump(),
              R"({"status":"not-applicable","permission_type":"input-monitoring","prompt_shown":null,"error":null})");
    // These succeed with a JSON null, which is different from an error result.
    for (auto name : { "open_keyboard_settings", "get_fn_key_usage", "stop_fn_watcher" }) {
        result = invoke(app, name, nlohmann::ordered_json::object());
        ASSERT_TRUE(result) << name;
        EXPECT_TRUE(result->is_null()) << name;
    }
}

TEST(Dispatch, FnWatcherNeverStarts)
{
    FakeApp app;
    auto started = invoke(app, "start_fn_watcher", nlohmann::ordered_json::object());
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "FnWatcher is only available on macOS");
    auto status = invoke(app, "get_fn_watcher_status", nlohmann::ordered_json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dump(), R"({"running":false,"available":false,"last_event_time":null})");
}

TEST(Dispatch, FnWatcherAvailableWhenAnythingIsAtItsPath)
{
    FakeApp app;
    // Creating this path is what turns "available" to true; the test above creates nothing there
    // and expects false.
    auto folder = app.resource_dir() / "resources" / "swift" / "FnWatcher-x64";
    std::filesystem::create_directories(folder); // a directory counts: only the path is tested
    auto status = invoke(app, "get_fn_watcher_status", nlohmann::ordered_json::object());
    ASSERT_TRUE(status);
    EXPECT_EQ((*status)["available"], true);
}
