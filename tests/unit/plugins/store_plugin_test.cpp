/*
 * Drives the store plugin through its commands and checks both the answers and the JSON files left
 * in the app's data folder. A test loads a path to get a rid, then passes that rid to later
 * commands such as `set`, `get` and `save`. Each test has its own PluginApp and plugin, so no
 * store carries over between tests. The later tests cover what must be refused: names outside the
 * folder, reserved names, unreadable content and a failing write.
 */
#include "framework/plugins/store_plugin.h"
#include "plugin_fixture.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using Json = nlohmann::ordered_json;

// Reads the file from disk, not the plugin's memory, so a change that was never written shows up.
// A missing or half-written file makes `parse` throw, which fails the test.
Json file_content(std::filesystem::path const& file)
{
    std::ifstream input(file);
    return Json::parse(input);
}

TEST(StorePlugin, ChangesReachTheFileAndAFreshLoadReadsThem)
{
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_store_plugin();
    auto rid = app.call(*plugin, "load", { { "path", "prefs.json" } });
    ASSERT_TRUE(rid.has_value()) << rid.error();
    // The bare check asks whether the command succeeded; the value it answered is not looked at.
    ASSERT_TRUE(app.call(*plugin, "set", { { "rid", *rid }, { "key", "theme" }, { "value", "dark" } }));
    ASSERT_TRUE(app.call(*plugin, "set", { { "rid", *rid }, { "key", "count" }, { "value", { { "n", 3 } } } }));
    // `get` answers a pair of value and found flag, so an absent key (`[null, false]`) differs
    // from a key that holds null.
    EXPECT_EQ(*app.call(*plugin, "get", { { "rid", *rid }, { "key", "theme" } }), Json::array({ "dark", true }));
    EXPECT_EQ(*app.call(*plugin, "get", { { "rid", *rid }, { "key", "absent" } }), Json::array({ nullptr, false }));
    EXPECT_EQ(*app.call(*plugin, "has", { { "rid", *rid }, { "key", "count" } }), Json(true));
    // Keys come back in the order they were set, not sorted: "theme" before "count".
    EXPECT_EQ(*app.call(*plugin, "keys", { { "rid", *rid } }), Json::array({ "theme", "count" }));
    EXPECT_EQ(*app.call(*plugin, "entries", { { "rid", *rid } }),
              Json::array({ Json::array({ "theme", "dark" }), Json::array({ "count", { { "n", 3 } } }) }));
    EXPECT_EQ(*app.call(*plugin, "length", { { "rid", *rid } }), Json(2));
    // `delete` tells whether the key was there: true the first time, false on the repeat, which is
    // not an error.
    EXPECT_EQ(*app.call(*plugin, "delete", { { "rid", *rid }, { "key", "count" } }), Json(true));
    EXPECT_EQ(*app.call(*plugin, "delete", { { "rid", *rid }, { "key", "count" } }), Json(false));
    EXPECT_EQ(*app.call(*plugin, "get_store", { { "path", "prefs.json" } }), *rid);
    EXPECT_EQ(*app.call(*plugin, "load", { { "path", "prefs.json" } }), *rid) << "a loaded store keeps its id";

    // No `save` was sent, so the default options must have written the changes, the deletion
    // included. The outer parentheses keep the commas in the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(file_content(app.data_dir() / "prefs.json"), (Json { { "theme", "dark" } }));
    // A second plugin knows nothing of the first one's stores, so "dark" can reach it through the
    // file alone.
    auto second = tovi::framework::make_store_plugin();
    auto reopened = app.call(*second, "load", { { "path", "prefs.json" } });
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ(*app.call(*second, "values", { { "rid", *reopened } }), Json::array({ "dark" }));
}

TEST(StorePlugin, WithoutAutoSaveOnlySaveWritesAndReloadRestores)
{
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_store_plugin();
    auto rid = *app.call(*plugin, "load",
                         { { "path", "manual.json" }, { "options", { { "autoSave", false }, { "defaults", { { "a", 1 } } } } } });
    ASSERT_TRUE(app.call(*plugin, "set", { { "rid", rid }, { "key", "b" }, { "value", 2 } }));
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "manual.json"));
    ASSERT_TRUE(app.call(*plugin, "save", { { "rid", rid } }));
    // The default `a` is written along with `b`, although it was never set by a command.
    EXPECT_EQ(file_content(app.data_dir() / "manual.json"), (Json { { "a", 1 }, { "b", 2 } }));

    // The clear stays in memory: the length drops to 0, and `reload` brings back the 2 entries of
    // the saved file.
    ASSERT_TRUE(app.call(*plugin, "clear", { { "rid", rid } }));
    EXPECT_EQ(*app.call(*plugin, "length", { { "rid", rid } }), Json(0));
    ASSERT_TRUE(app.call(*plugin, "reload", { { "rid", rid } }));
    EXPECT_EQ(*app.call(*plugin, "length", { { "rid", rid } }), Json(2));
    // `reset` returns to the defaults, not to an empty store: `b` goes and `a` stays.
    ASSERT_TRUE(app.call(*plugin, "reset", { { "rid", rid } }));
    EXPECT_EQ(*app.call(*plugin, "entries", { { "rid", rid } }), Json::array({ Json::array({ "a", 1 }) }));
}

TEST(StorePlugin, NamesThatWouldLeaveTheFolderAreRefused)
{
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_store_plugin();
    for (std::string name : { "../escape.json", "sub/x.json", "..", ".", "", "a\\b", "/etc/passwd" }) {
        auto result = app.call(*plugin, "load", { { "path", name } });
        EXPECT_FALSE(result.has_value()) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(app.root() / "data" / "escape.json"));
    // Asking for a store that was never loaded answers null, while using an unknown rid is an
    // error.
    EXPECT_EQ(*app.call(*plugin, "get_store", { { "path", "never.json" } }), Json(nullptr));
    EXPECT_FALSE(app.call(*plugin, "get", { { "rid", 77 }, { "key", "x" } }).has_value());
}

TEST(StorePlugin, TheProgramsOwnFilesAreNoStores)
{
    tovi::test::PluginApp app;
    std::filesystem::create_directories(app.data_dir());
    // The temporary stream closes at the end of the statement, so the content is on disk before
    // the load.
    std::ofstream(app.data_dir() / "own.db") << "{\"kept\": true}";
    auto plugin = tovi::framework::make_store_plugin();
    for (std::string name : { "own.db", "own-folder" }) {
        auto result = app.call(*plugin, "load", { { "path", name } });
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_EQ(result.error(), "forbidden store name: " + name);
    }
    EXPECT_EQ(file_content(app.data_dir() / "own.db"), (Json { { "kept", true } }));
    // A refused name must not be created either.
    EXPECT_FALSE(std::filesystem::exists(app.data_dir() / "own-folder"));
    // The refusal matches the whole name; one that merely begins with "own.db" is allowed.
    EXPECT_TRUE(app.call(*plugin, "load", { { "path", "own.db.json" } }).has_value());
}

TEST(StorePlugin, AFileThatIsNotAnObjectIsAnError)
{
    tovi::test::PluginApp app;
    std::filesystem::create_directories(app.data_dir());
    std::ofstream(app.data_dir() / "broken.json") << "[1, 2";
    auto plugin = tovi::framework::make_store_plugin();
    EXPECT_FALSE(app.call(*plugin, "load", { { "path", "broken.json" } }).has_value());
}

TEST(StorePlugin, AWriteThatFailsSaysWhy)
{
    tovi::test::PluginApp app;
    auto plugin = tovi::framework::make_store_plugin();
    // With auto save off, `set` leaves the path free, so a folder can take the file's place before
    // `save` tries to write there.
    auto rid = *app.call(*plugin, "load", { { "path", "held.json" }, { "options", { { "autoSave", false } } } });
    ASSERT_TRUE(app.call(*plugin, "set", { { "rid", rid }, { "key", "a" }, { "value", 1 } }));
    std::filesystem::create_directories(app.data_dir() / "held.json");
    auto saved = app.call(*plugin, "save", { { "rid", rid } });
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(saved.error(), "failed to write store file " + (app.data_dir() / "held.json").string() + ": Is a directory");
}

}
