/*
 * Runs the settings and keybind commands through invoke, with JSON arguments going in and a JSON
 * reply or an error text coming out, and then checks the files in the data folder. Each test has
 * its own FakeApp, so it begins with neither file present. Reads answer from the file or from the
 * defaults and leave the disk files alone, while a successful write stores a whole record. Error
 * texts are compared in full, so a change of wording in the argument checks shows up here.
 */
#include "settings/settings.h"
#include "test_support/dispatch.h"
#include "test_support/fake_app.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace tovi::test {
namespace {

using Json = nlohmann::ordered_json;

// A missing file reads as an empty string, so tests that care about absence ask
// std::filesystem::exists instead.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

class SettingsCommands : public ::testing::Test {
protected:
    std::filesystem::path settings_file() const { return app.data_dir() / "settings.json"; }
    std::filesystem::path keybinds_file() const { return app.data_dir() / "keybinds.json"; }
    Json defaults() const { return settings_to_json(default_settings()); }
    FakeApp app;
};

TEST_F(SettingsCommands, FreshMachineAnswersDefaultsAndWritesNothing)
{
    EXPECT_EQ(invoke(app, "get_settings").value(), defaults());
    EXPECT_EQ(invoke(app, "get_keybinds")->dump(), R"({"quit":"CmdOrCtrl+Q","reset":"CmdOrCtrl+R","micRecord":"Alt+M"})");
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    EXPECT_FALSE(std::filesystem::exists(keybinds_file()));
}

TEST_F(SettingsCommands, SetSettingsWritesAllThirteenKeysAndDropsExtras)
{
    auto settings = defaults();
    // A record without showRecordButton is still accepted, and the file gets the key back with its
    // default, false. The unknown key "extra" is not written.
    settings.erase("showRecordButton");
    settings["theme"] = "dark";
    settings["extra"] = { 1, 2 };
    EXPECT_TRUE(invoke(app, "set_settings", { { "settings", settings } }).value().is_null());
    auto expected = default_settings();
    expected.theme = "dark";
    EXPECT_EQ(read_file(settings_file()), settings_to_pretty_json(expected));
    EXPECT_EQ(invoke(app, "get_settings")->at("theme"), "dark");
}

TEST_F(SettingsCommands, SetSettingsArgumentErrorsLeaveTheFile)
{
    auto without_theme = defaults();
    without_theme.erase("theme");
    // The doubled braces build an object with one member. The last case needs Json::object(),
    // since empty braces would give null.
    std::vector<std::pair<Json, std::string>> cases {
        { { { "settings", without_theme } }, "invalid args `settings` for command `set_settings`: missing field `theme`" },
        { { { "settings", "dark" } },
          "invalid args `settings` for command `set_settings`: invalid type: string \"dark\", expected struct Settings" },
        { Json::object(),
          "invalid args `settings` for command `set_settings`: command set_settings missing required key settings" },
    };
    for (auto const& [args, error] : cases)
        EXPECT_EQ(invoke(app, "set_settings", args).error(), error);
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
}

TEST_F(SettingsCommands, SetKeybindWritesTheWholeRecord)
{
    EXPECT_TRUE(invoke(app, "set_keybind", { { "name", "micRecord" }, { "accelerator", "Ctrl+Ä" } }));
    // The first write names one keybind, yet the file holds all three, the others with their
    // defaults.
    EXPECT_EQ(read_file(keybinds_file()),
              "{\n  \"quit\": \"CmdOrCtrl+Q\",\n  \"reset\": \"CmdOrCtrl+R\",\n  \"micRecord\": \"Ctrl+Ä\"\n}");
    // An empty accelerator is a valid value. This second write also has to keep the micRecord
    // stored by the first.
    EXPECT_TRUE(invoke(app, "set_keybind", { { "name", "quit" }, { "accelerator", "" } }));
    EXPECT_EQ(invoke(app, "get_keybinds")->dump(), R"({"quit":"","reset":"CmdOrCtrl+R","micRecord":"Ctrl+Ä"})");
}

TEST_F(SettingsCommands, SetKeybindRejectsUnknownNamesAndBadArguments)
{
    // Names are matched by case: "MicRecord" is not "micRecord".
    EXPECT_EQ(invoke(app, "set_keybind", { { "name", "MicRecord" }, { "accelerator", "A" } }).error(),
              "Unknown keybind: MicRecord");
    EXPECT_TRUE(std::filesystem::is_directory(app.data_dir()));
    EXPECT_FALSE(std::filesystem::exists(keybinds_file()));
    EXPECT_EQ(invoke(app, "set_keybind", { { "name", "quit" } }).error(),
              "invalid args `accelerator` for command `set_keybind`: command set_keybind missing required key accelerator");
    // Both arguments have the wrong type, and the error names the first one, name.
    EXPECT_EQ(invoke(app, "set_keybind", { { "name", 1 }, { "accelerator", 2 } }).error(),
              "invalid args `name` for command `set_keybind`: invalid type: integer `1`, expected a string");
}

TEST_F(SettingsCommands, CorruptedKeybindsAnswerDefaultsAndAreKeptAsideByTheNextWrite)
{
    std::filesystem::create_directories(app.data_dir());
    std::ofstream(keybinds_file()) << "{\"quit\": ";
    EXPECT_EQ(invoke(app, "get_keybinds").value(), keybinds_to_json(default_keybinds()));
    // Reading leaves the corrupted text in place; it is the next write that moves it aside.
    EXPECT_EQ(read_file(keybinds_file()), "{\"quit\": ");
    EXPECT_TRUE(invoke(app, "set_keybind", { { "name", "reset" }, { "accelerator", "F5" } }));
    EXPECT_EQ(invoke(app, "get_keybinds")->at("reset"), "F5");
    // The corrupted file is kept beside the new one, not lost.
    EXPECT_EQ(read_file(keybinds_file().string() + ".unreadable"), "{\"quit\": ");

    // The byte C3 opens a two-byte character, but 28 cannot continue it. Unlike broken JSON this
    // is an error, and set_keybind fails as well instead of replacing the file.
    std::ofstream(keybinds_file()) << "\xc3\x28";
    EXPECT_EQ(invoke(app, "get_keybinds").error(), "stream did not contain valid UTF-8");
    EXPECT_EQ(invoke(app, "set_keybind", { { "name", "reset" }, { "accelerator", "F6" } }).error(),
              "stream did not contain valid UTF-8");
}

TEST_F(SettingsCommands, ConcurrentReadsAllReply)
{
    // Futures from std::async wait in their destructors, so no thread outlives the fixture it
    // uses.
    std::vector<std::future<framework::CommandResult>> replies;
    for (int index = 0; index < 16; ++index)
        replies.push_back(std::async(std::launch::async, [this] { return invoke(app, "get_settings"); }));
    for (auto& reply : replies)
        EXPECT_EQ(reply.get().value(), defaults());
}

}
}
