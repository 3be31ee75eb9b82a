/*
 * Checks how the settings and keybind records are turned into text, read back, and loaded from and
 * written to disk. The first tests call the serializers and readers on strings, with exact texts
 * and error messages. The SettingsLoad tests then put files, links, FIFOs and devices where the
 * app expects its files: a load falls back to defaults for content that is no valid record, and a
 * write replaces regular files only, keeping an unreadable one beside the new one. A random-input
 * test closes the file by mutating valid texts and requiring that whatever is accepted survives a
 * round trip.
 */
#include "framework/log.h"
#include "settings/settings.h"
#include "test_support/fake_app.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace tovi {
namespace {

using Json = nlohmann::ordered_json;

// Spelled out by hand, so that a change in the writer cannot change the expectation with it. Key
// order, the indent of two blanks and the lack of a final newline are all part of the format.
std::string const DEFAULT_SETTINGS_TEXT = "{\n"
                                          "  \"accentColor\": \"#6366f1\",\n"
                                          "  \"allowAnalytics\": true,\n"
                                          "  \"allowSounds\": true,\n"
                                          "  \"allowAutoUpdate\": true,\n"
                                          "  \"allowNotifications\": true,\n"
                                          "  \"notificationType\": \"system\",\n"
                                          "  \"showDockIcon\": true,\n"
                                          "  \"showTrayIcon\": true,\n"
                                          "  \"showRecordButton\": false,\n"
                                          "  \"startMinimized\": false,\n"
                                          "  \"quitOnWindowClose\": false,\n"
                                          "  \"theme\": \"system\",\n"
                                          "  \"liveTranscriptionEnabled\": false\n"
                                          "}";

// Gives an empty string when the file cannot be opened.
std::string read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// Directory order is unspecified, hence the sort. Every entry is listed, so a temporary file left
// behind by a write makes a comparison fail.
std::vector<std::string> names_in(std::filesystem::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(SettingsFiles, DefaultFilesHaveTheirExactBytes)
{
    EXPECT_EQ(keybinds_to_pretty_json(default_keybinds()),
              "{\n  \"quit\": \"CmdOrCtrl+Q\",\n  \"reset\": \"CmdOrCtrl+R\",\n  \"micRecord\": \"Alt+M\"\n}");
    EXPECT_EQ(keybinds_to_pretty_json(default_keybinds()).size(), 77u);
    EXPECT_EQ(settings_to_pretty_json(default_settings()), DEFAULT_SETTINGS_TEXT);
    EXPECT_EQ(DEFAULT_SETTINGS_TEXT.size(), 360u);
    EXPECT_EQ(settings_to_json(default_settings()).dump(),
              R"({"accentColor":"#6366f1","allowAnalytics":true,"allowSounds":true,"allowAutoUpdate":true,)"
              R"("allowNotifications":true,"notificationType":"system","showDockIcon":true,"showTrayIcon":true,)"
              R"("showRecordButton":false,"startMinimized":false,"quitOnWindowClose":false,"theme":"system",)"
              R"("liveTranscriptionEnabled":false})");
}

TEST(SettingsFiles, TextsEscapeOnlyQuoteBackslashAndControls)
{
    Keybinds keybinds { "Ctrl+É", "a\"b\\c", std::string("\b\t\n\f\r\x01\x1f\x7f", 8) };
    EXPECT_EQ(keybinds_to_pretty_json(keybinds),
              "{\n  \"quit\": \"Ctrl+É\",\n  \"reset\": \"a\\\"b\\\\c\",\n  \"micRecord\": \"\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\"\n}");
    auto back = deserialize_keybinds(keybinds_to_pretty_json(keybinds));
    // Ends the test here on failure, because the next line dereferences the result.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, keybinds);
}

// No command or file gives a record such a text; were one to, the file must still read.
TEST(SettingsFiles, BytesThatAreNotUtf8AreWrittenAsReplacementCharacters)
{
    // The byte FF can begin no character, and C3 is a first byte whose second is missing. Each
    // becomes one U+FFFD, the bytes EF BF BD, so the text reads again but the original bytes are
    // gone.
    Keybinds keybinds { "a\xff", "b\xc3", "c" };
    auto const text = keybinds_to_pretty_json(keybinds);
    EXPECT_EQ(text, "{\n  \"quit\": \"a\xEF\xBF\xBD\",\n  \"reset\": \"b\xEF\xBF\xBD\",\n  \"micRecord\": \"c\"\n}");
    EXPECT_TRUE(deserialize_keybinds(text));
}

struct ReadCase {
    char const* name;
    std::string text;
    std::string error; // empty when it reads
};

class KeybindsReader : public ::testing::TestWithParam<ReadCase> { };

TEST_P(KeybindsReader, ReadsOrNamesTheFault)
{
    auto read = deserialize_keybinds(GetParam().text);
    // The message is cut to the length of the expected one before the comparison, so a case may
    // leave out the line and column at its end. A text that was wrongly accepted shows up as
    // "read" in the failure.
    if (GetParam().error.empty())
        EXPECT_TRUE(read) << read.error();
    else
        EXPECT_EQ(read ? std::string("read") : read.error().substr(0, GetParam().error.size()), GetParam().error);
}

// A whole record and the start of an unknown member, "deep", whose value follows.
std::string const KEYBINDS_AND_DEEP = R"({"quit":"a","reset":"b","micRecord":"c","deep":)";

std::string nested(int levels)
{
    // The record's own object is the first level, so one bracket fewer is added: nested(3) ends in
    // "deep":[[]]}.
    return KEYBINDS_AND_DEEP + std::string(static_cast<std::size_t>(levels - 1), '[')
        + std::string(static_cast<std::size_t>(levels - 1), ']') + "}";
}

// Objects and arrays in turn, `levels` of each: {"k": [1, {"k": [1, ... {} ]} ]}.
std::string nested_objects(int levels)
{
    // With 10'000 levels this opens 20'000 containers around the innermost object. As the two
    // kinds alternate, a reader that counted depth alone could not tell which bracket has to close
    // next.
    std::string text;
    for (int level = 0; level < levels; ++level)
        text += "{\"k\": [1, ";
    text += "{}";
    for (int level = 0; level < levels; ++level)
        text += "]}";
    return text;
}

// Columns count from 1 and name the character that cannot be taken. The plain record fills columns
// 1 to 40, so in trailing_text the blank is 41 and the x is 42, and in two_values the second
// object starts at 41. A known key may appear once, under any escaped spelling, while an unknown
// one may repeat. The array form is read by position and needs exactly three elements. Texts of
// known fields are converted, which is why a lone surrogate fails there but passes in a skipped
// value.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeybindsReader,
    ::testing::Values(
        ReadCase { "object", R"({"quit":"a","reset":"b","micRecord":"c"})", "" },
        ReadCase { "whitespace_around", " \t\r\n{\"quit\":\"a\",\"reset\":\"b\",\"micRecord\":\"c\"}\n\r\t ", "" },
        ReadCase { "unknown_keys_skipped", R"({"Quit":{"x":[1,2]},"quit":"a","reset":"b","micRecord":"c","n":null})", "" },
        ReadCase { "unknown_key_twice", R"({"x":1,"quit":"a","x":2,"reset":"b","micRecord":"c"})", "" },
        ReadCase { "array_form", R"(["a","b","c"])", "" },
        // An unknown value is skipped however deep it nests, without a call frame a level.
        ReadCase { "nesting_129", nested(129), "" },
        ReadCase { "nesting_a_million", nested(1'000'000), "" },
        ReadCase { "deep_nest_unclosed", KEYBINDS_AND_DEEP + std::string(100'000, '['), "EOF while parsing a value" },
        ReadCase { "deep_nest_in_a_known_field",
                   R"({"quit":)" + std::string(100'000, '[') + std::string(100'000, ']')
                       + R"(,"reset":"b","micRecord":"c"})",
                   "invalid type: sequence, expected a string" },
        ReadCase { "deep_object_nest", KEYBINDS_AND_DEEP + nested_objects(10'000) + "}", "" },
        ReadCase { "deep_nest_with_a_fault", KEYBINDS_AND_DEEP + R"([[[{"k":1,}]]]})",
                   "key must be a string at line 1 column 58" },
        ReadCase { "key_twice", R"({"quit":"a","reset":"b","quit":"c","micRecord":"d"})", "duplicate field `quit`" },
        ReadCase { "missing_key", R"({"quit":"a"})", "missing field `reset`" },
        ReadCase { "wrong_type", R"({"quit":"a","reset":1,"micRecord":"c"})", "invalid type: integer `1`, expected a string" },
        ReadCase { "short_array", R"(["a","b"])", "invalid length 2, expected struct Keybinds with 3 elements" },
        ReadCase { "long_array", R"(["a","b","c","d"])", "invalid length 4, expected fewer elements in array" },
        ReadCase { "not_an_object", R"("keys")", "invalid type: string \"keys\", expected struct Keybinds" },
        ReadCase { "trailing_text", R"({"quit":"a","reset":"b","micRecord":"c"} x)", "trailing characters at line 1 column 42" },
        ReadCase { "two_values", R"({"quit":"a","reset":"b","micRecord":"c"}{})", "trailing characters at line 1 column 41" },
        ReadCase { "empty", "", "EOF while parsing a value at line 1 column 1" },
        // Unknown values are skipped as they stand: no number or escape in them is converted.
        ReadCase { "unknown_values_unconverted",
                   R"({"n":1e999999,"m":-123456789012345678901234567890,"x":"\ud800","y":["\udfff",{"z":-0.0E-999999}],)"
                   R"("quit":"a","reset":"b","micRecord":"c"})",
                   "" },
        ReadCase { "unknown_key_without_text_form", R"({"\ud800":1,"quit":"a","reset":"b","micRecord":"c"})", "" },
        ReadCase { "escaped_known_key", R"({"qu\u0069t":"a","reset":"b","micRecord":"c"})", "" },
        ReadCase { "known_text_with_lone_surrogate", R"({"quit":"\ud800","reset":"b","micRecord":"c"})", "[json.exception.parse_error" },
        // ...but they must still be JSON.
        ReadCase { "unknown_leading_zero", R"({"n":01,"quit":"a","reset":"b","micRecord":"c"})", "expected `,` or `}` at line 1 column 7" },
        ReadCase { "unknown_bare_point", R"({"n":1.,"quit":"a","reset":"b","micRecord":"c"})", "invalid number at line 1 column 8" },
        ReadCase { "unknown_bad_escape", R"({"x":"\q","quit":"a","reset":"b","micRecord":"c"})", "invalid escape at line 1 column 8" },
        ReadCase { "unknown_short_escape", R"({"x":"\u12","quit":"a","reset":"b","micRecord":"c"})", "invalid escape" },
        ReadCase { "unknown_control_character", "{\"x\":\"\t\",\"quit\":\"a\",\"reset\":\"b\",\"micRecord\":\"c\"}",
                   "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 7" },
        ReadCase { "unknown_nan", R"({"n":NaN,"quit":"a","reset":"b","micRecord":"c"})", "expected value at line 1 column 6" },
        ReadCase { "trailing_comma", R"({"quit":"a","reset":"b","micRecord":"c",})", "key must be a string" },
        ReadCase { "unclosed", R"({"quit":"a","reset":"b","micRecord":"c")", "EOF while parsing an object" },
        // Several editors begin a file with a byte-order mark; only there is it skipped.
        ReadCase { "byte_order_mark", "\xEF\xBB\xBF{\"quit\":\"a\",\"reset\":\"b\",\"micRecord\":\"c\"}", "" },
        ReadCase { "byte_order_mark_after_a_blank", " \xEF\xBB\xBF{\"quit\":\"a\",\"reset\":\"b\",\"micRecord\":\"c\"}",
                   "expected value" },
        ReadCase { "byte_order_mark_twice",
                   "\xEF\xBB\xBF\xEF\xBB\xBF{\"quit\":\"a\",\"reset\":\"b\",\"micRecord\":\"c\"}", "expected value" }),
    [](auto const& info) { return std::string(info.param.name); });

TEST(SettingsReader, RecordRules)
{
    auto defaults = Json::parse(settings_to_json(default_settings()).dump());
    auto without_button = defaults;
    // showRecordButton may be missing and then reads as false, whereas accentColor and allowSounds
    // below are required.
    without_button.erase("showRecordButton");
    auto read = deserialize_settings(without_button.dump());
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->show_record_button);

    // With every field missing, the error names the first one in record order.
    EXPECT_EQ(deserialize_settings("{}").error(), "missing field `accentColor`");
    auto capital = defaults;
    capital.erase("allowSounds");
    // A key in other case counts as unknown and is skipped, so the real field is still reported as
    // missing.
    capital["AllowSounds"] = true;
    EXPECT_EQ(deserialize_settings(capital.dump()).error(), "missing field `allowSounds`");
    auto text_bool = defaults;
    text_bool["startMinimized"] = "true";
    EXPECT_EQ(deserialize_settings(text_bool.dump()).error(), "invalid type: string \"true\", expected a boolean");
    auto null_text = defaults;
    // Null is a value of the wrong type, not a missing field.
    null_text["theme"] = nullptr;
    EXPECT_EQ(deserialize_settings(null_text.dump()).error(), "invalid type: null, expected a string");

    Json array = Json::array();
    // The ordered JSON type yields the members as they were inserted, which is the record's order,
    // so each value lands at its position in the array form.
    for (auto const& [key, value] : defaults.items())
        array.push_back(value);
    array[0] = "#000000";
    auto positional = deserialize_settings(array.dump());
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(positional->accent_color, "#000000");
    // Dropping the last of the 13 values leaves 12. The array form must be complete.
    array.erase(array.size() - 1);
    EXPECT_EQ(deserialize_settings(array.dump()).error(), "invalid length 12, expected struct Settings with 13 elements");
}

class SettingsLoad : public ::testing::Test {
protected:
    std::filesystem::path settings_file() const { return app.data_dir() / "settings.json"; }
    std::filesystem::path keybinds_file() const { return app.data_dir() / "keybinds.json"; }
    // Creates the folder first, since tests write before the app has made it. An existing file is
    // truncated, and a link is followed to its target.
    void write(std::filesystem::path const& path, std::string const& text)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    test::FakeApp app;
};

TEST_F(SettingsLoad, MissingFileGivesDefaultsCreatesTheFolderButNoFile)
{
    // Both loads succeed: absence is no error. The folder is made on the way, but the file is left
    // to the first write.
    EXPECT_EQ(load_settings(app).value(), default_settings());
    EXPECT_EQ(load_keybinds(app).value(), default_keybinds());
    EXPECT_TRUE(std::filesystem::is_directory(app.data_dir()));
    EXPECT_FALSE(std::filesystem::exists(settings_file()));
    EXPECT_FALSE(std::filesystem::exists(keybinds_file()));
}

TEST_F(SettingsLoad, UnreadableRecordsGiveDefaultsSilentlyAndStay)
{
    auto valid = settings_to_json(default_settings());
    valid["theme"] = "dark";
    auto twice = valid.dump();
    // Position 1 is just behind the opening brace, so theme now occurs twice, first as "light" and
    // later as "dark". Neither may win: the duplicate makes the whole record unreadable.
    twice.insert(1, "\"theme\":\"light\",");
    // These range from an empty file through JSON that lacks fields or has wrong types to a valid
    // record with text behind it. There is no partial result: "dark" in the last two must not come
    // through.
    for (std::string text : { std::string(""), std::string("{}"), std::string("not json"),
                              std::string(R"({"accentColor":5})"), twice, valid.dump() + " trailing" }) {
        write(settings_file(), text);
        auto loaded = load_settings(app);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(*loaded, default_settings()) << text;
        // A load must not repair or remove what it could not read, or the user could no longer
        // mend it.
        EXPECT_EQ(read_file(settings_file()), text);
    }
    // A valid record at the same path does load, so the defaults above came from the texts and not
    // from the place.
    write(settings_file(), valid.dump(2));
    EXPECT_EQ(load_settings(app)->theme, "dark");
}

TEST_F(SettingsLoad, InvalidUtf8AndUnreadableFilesAreErrors)
{
    // Bytes that are not UTF-8 are reported, unlike text that is merely no record.
    write(keybinds_file(), "{\"quit\":\"\xff\"}");
    EXPECT_EQ(load_keybinds(app).error(), "stream did not contain valid UTF-8");
    // A folder cannot be read as a file; the same through a link.
    std::filesystem::create_directories(settings_file());
    EXPECT_EQ(load_settings(app).error(), "Is a directory");
    std::filesystem::remove(settings_file());
    std::filesystem::create_directory_symlink(app.root(), settings_file());
    EXPECT_EQ(load_settings(app).error(), "Is a directory");
    // Removes the link itself; the app's root it points to stays.
    std::filesystem::remove(settings_file());
    // Root may read a file whatever its permission bits, so the check would fail for it.
    if (::geteuid() != 0) {
        write(settings_file(), "{}");
        std::filesystem::permissions(settings_file(), std::filesystem::perms::none);
        EXPECT_EQ(load_settings(app).error(), "Permission denied");
    }
}

// A valid file whose unknown keys hold values a tree parse refuses is still the user's
// record, and the next write keeps the user's values.
TEST_F(SettingsLoad, UnknownValuesBeyondConversionDoNotHideTheRecord)
{
    auto text = settings_to_pretty_json(default_settings());
    // The text "system" also stands under notificationType. Searching on into the following key
    // finds the one of theme, and 8 is the length of "system" with its quotes.
    text.replace(text.find("\"system\",\n  \"liveTranscriptionEnabled\""), 8, "\"dark\"");
    // Position 2 is behind the brace and its newline. The number is too large for a double and the
    // escape is half of a surrogate pair, so neither could be converted, but both are well-formed
    // and skipped.
    text.insert(2, "  \"n\": 1e999999,\n  \"x\": \"\\ud800\",\n");
    write(settings_file(), text);
    auto loaded = load_settings(app);
    ASSERT_TRUE(loaded) << loaded.error();
    EXPECT_EQ(loaded->theme, "dark");
}

// Anything but a regular file of settings size (or a folder) reads as absent, at once: a
// FIFO would block the start for ever, a device could be endless.
TEST_F(SettingsLoad, OnlyRegularFilesOfSettingsSizeAreRead)
{
    // Loads on another thread, so that a blocked open is reported after 20 seconds instead of
    // hanging the test run.
    auto load_in_time = [&](char const* what) {
        auto loaded = std::async(std::launch::async, [&] { return load_settings(app); });
        if (loaded.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            // Let the blocked open return, so that the test can end.
            int const writer = ::open(settings_file().c_str(), O_WRONLY | O_NONBLOCK);
            ADD_FAILURE() << what << " blocked the load";
            // The future would wait in its destructor anyway, so the FIFO must have a writer
            // before the lambda returns.
            loaded.wait();
            ::close(writer);
            return;
        }
        auto settings = loaded.get();
        // On failure this leaves the lambda alone, so the kinds of file after it are still tried.
        ASSERT_TRUE(settings) << what << ": " << settings.error();
        EXPECT_EQ(*settings, default_settings()) << what;
    };
    std::filesystem::create_directories(app.data_dir());
    // Nobody writes to this FIFO, and a plain open for reading would wait for a writer.
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    load_in_time("a FIFO");
    std::filesystem::remove(settings_file());

    // Reading this device never reaches an end, so its kind has to be checked behind the link and
    // before the content is read.
    std::filesystem::create_symlink("/dev/zero", settings_file());
    load_in_time("a link to /dev/zero");
    std::filesystem::remove(settings_file());

    auto valid = settings_to_pretty_json(default_settings());
    // The 9 characters are the colour with its quotes. A colour other than the default tells a
    // record that was read from one that was passed over.
    valid.replace(valid.find("\"#6366f1\""), 9, "\"#000000\"");
    auto large = valid;
    // The padding alone is 1 MiB and sits under an unknown key, so the text is a valid record and
    // only its size makes it read as absent.
    large.insert(2, "\"padding\": \"" + std::string(1024 * 1024, 'x') + "\",\n");
    write(settings_file(), large);
    load_in_time("a file of more than 1 MiB");
    // The same record without the padding is read, which shows that the size was the cause.
    write(settings_file(), valid);
    EXPECT_EQ(load_settings(app)->accent_color, "#000000");
}

// Both files kept elsewhere through links (a dotfiles folder): a write replaces the target,
// atomically in the target's folder, and the links stay links.
TEST_F(SettingsLoad, WritesThroughLinksKeepTheLinks)
{
    auto dotfiles = app.root() / "dotfiles";
    std::filesystem::create_directories(dotfiles / "tovi");
    std::filesystem::create_directories(app.data_dir());
    write(dotfiles / "tovi" / "settings.json", settings_to_pretty_json(default_settings()));
    std::filesystem::create_symlink(dotfiles / "tovi" / "settings.json", settings_file());
    // A relative link through a second link, to a target that does not exist yet.
    std::filesystem::create_symlink("keys.json", dotfiles / "tovi" / "keybinds-link.json");
    // Relative links are resolved from the folder that holds them. The chain runs from
    // keybinds.json in the data folder to keybinds-link.json and on to keys.json, both in
    // dotfiles/tovi.
    std::filesystem::create_symlink("../../dotfiles/tovi/keybinds-link.json", keybinds_file());

    auto settings = default_settings();
    settings.theme = "dark";
    ASSERT_TRUE(write_settings(app, settings));
    auto keybinds = default_keybinds();
    keybinds.mic_record = "Ctrl+Shift+K";
    // This write creates keys.json at the end of the chain; the second one below replaces it, so
    // both an absent and a present target are covered.
    ASSERT_TRUE(write_keybinds(app, keybinds));
    keybinds.quit = "Ctrl+W";
    ASSERT_TRUE(write_keybinds(app, keybinds));

    EXPECT_TRUE(std::filesystem::is_symlink(settings_file()));
    EXPECT_TRUE(std::filesystem::is_symlink(keybinds_file()));
    EXPECT_TRUE(std::filesystem::is_symlink(dotfiles / "tovi" / "keybinds-link.json"));
    EXPECT_EQ(read_file(dotfiles / "tovi" / "settings.json"), settings_to_pretty_json(settings));
    EXPECT_EQ(read_file(dotfiles / "tovi" / "keys.json"), keybinds_to_pretty_json(keybinds));
    EXPECT_EQ(load_settings(app).value(), settings);
    EXPECT_EQ(load_keybinds(app).value(), keybinds);
    // Three names and no more: the writes left no temporary file beside the target.
    EXPECT_EQ(names_in(dotfiles / "tovi"),
              (std::vector<std::string> { "keybinds-link.json", "keys.json", "settings.json" }));
}

// A link may lead anywhere: only a regular file, or one that is not there yet, is replaced.
// Anything else stays as it is, and the write says why.
TEST_F(SettingsLoad, WritesReplaceOnlyRegularFiles)
{
    auto const places = app.root() / "places";
    std::filesystem::create_directories(places);
    std::filesystem::create_directories(app.data_dir());
    auto const fifo = places / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto const socket_file = places / "socket";
    int const listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most all but one byte is copied, so the path stays terminated.
    // Binding then creates the socket file.
    socket_file.native().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The system's /dev/null as an ordinary user (who cannot replace it anyway), a node of
    // its own as root, who could.
    auto device = std::filesystem::path("/dev/null");
    if (::geteuid() == 0) {
        device = places / "null";
        ASSERT_EQ(::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    }
    // What a process has open, as the program's standard output may be.
    auto const opened = places / "output.log";
    write(opened, "the program's output");
    int const descriptor = ::open(opened.c_str(), O_WRONLY | O_APPEND);
    // This entry looks like a link to output.log, a regular file, but following it would replace a
    // file that the process still writes to. It has to be refused although its target passes the
    // other checks.
    auto const descriptor_link = std::filesystem::path("/proc/self/fd") / std::to_string(descriptor);

    auto const link = settings_file().string();
    // Builds the message for a refused link: the path the app wanted to write, the place it leads
    // to and the kind of thing found there.
    auto leads_to = [&](std::filesystem::path const& target, std::string_view what) {
        return "Not writing " + link + ": it leads to " + target.string() + ", " + std::string(what);
    };
    struct Case {
        std::filesystem::path target;
        std::string error;
    };
    // The folder is the one case with the system's own error text in place of a message naming the
    // link.
    for (auto const& [target, error] : {
             Case { fifo, leads_to(fifo, "a FIFO, not a regular file") },
             Case { device, leads_to(device, "a character device, not a regular file") },
             Case { socket_file, leads_to(socket_file, "a socket, not a regular file") },
             Case { descriptor_link, leads_to(descriptor_link, "a link of the process file system, not a file") },
             Case { places, "Is a directory" },
         }) {
        // Takes away the link of the round before. In the first round there is nothing to remove,
        // which is no error.
        std::filesystem::remove(settings_file());
        std::filesystem::create_symlink(target, settings_file());
        EXPECT_EQ(write_settings(app, default_settings()).error(), error);
        EXPECT_TRUE(std::filesystem::is_symlink(settings_file())) << target;
    }
    std::filesystem::remove(settings_file());
    // The FIFO now stands at the settings path itself, so the message says "it is" and names no
    // target.
    ASSERT_EQ(::mkfifo(settings_file().c_str(), 0600), 0);
    EXPECT_EQ(write_settings(app, default_settings()).error(),
              "Not writing " + link + ": it is a FIFO, not a regular file");

    // Checked after all the writes: each target still has its kind, and the open file still has
    // its content.
    EXPECT_TRUE(std::filesystem::is_fifo(settings_file()));
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
    EXPECT_TRUE(std::filesystem::is_character_file(device));
    EXPECT_TRUE(std::filesystem::is_socket(socket_file));
    EXPECT_EQ(read_file(opened), "the program's output");
    // The refused writes left neither a temporary file nor a kept copy.
    EXPECT_EQ(names_in(app.data_dir()), std::vector<std::string> { "settings.json" });
    ::close(descriptor);
    ::close(listener);
}

// What the reader cannot take as the user's record is not lost by the next write: it is
// kept beside the new file, byte for byte, and the log says where.
TEST_F(SettingsLoad, UnreadableFilesAreKeptAsideByTheNextWrite)
{
    auto const log_file = app.root() / "log" / "tovi.log";
    // A real log file is used, since the test looks for the line in its content.
    auto opened = framework::open_log_file(log_file);
    ASSERT_TRUE(opened) << opened.error();
    auto large = settings_to_pretty_json(default_settings());
    // Valid JSON and a full record, but above the size the reader takes.
    large.insert(2, "\"padding\": \"" + std::string(1024 * 1024, 'x') + "\",\n");
    auto settings = default_settings();
    settings.theme = "dark";
    auto const kept = settings_file().string() + ".unreadable";
    struct Case {
        char const* what;
        std::string text;
    };
    for (auto const& [what, text] : {
             Case { "not JSON", "{ accentColor: '#ff0066' }" },
             Case { "too large", large },
             Case { "not UTF-8", "{\"accentColor\": \"\xff\"}" },
             Case { "not the record", R"({"accentColor": "#ff0066"})" },
         }) {
        // Begins each case with an empty folder, so that every kept file gets the plain
        // .unreadable name and no number.
        std::filesystem::remove_all(app.data_dir());
        write(settings_file(), text);
        // An unreadable old file must not stop the write: it is moved aside and the write
        // succeeds.
        ASSERT_TRUE(write_settings(app, settings)) << what;
        EXPECT_EQ(read_file(settings_file()), settings_to_pretty_json(settings)) << what;
        EXPECT_EQ(read_file(kept), text) << what;
        auto const line = "[settings] " + settings_file().string() + " could not be read; it was kept as " + kept;
        EXPECT_NE(read_file(log_file).find(line), std::string::npos) << what;
    }
    // A second one does not take the first one's place; a readable or empty file is not kept.
    write(settings_file(), "second");
    ASSERT_TRUE(write_settings(app, default_settings()));
    // The name is taken by now, so the next kept file gets the suffix .2.
    EXPECT_EQ(read_file(kept + ".2"), "second");
    // Still the text of the last case in the loop above, untouched by the second write.
    EXPECT_EQ(read_file(kept), R"({"accentColor": "#ff0066"})");
    ASSERT_TRUE(write_settings(app, settings));
    // The write before this met a readable record and this one meets an empty file. Neither has
    // anything to save, so the list below has no third kept file.
    write(settings_file(), "");
    ASSERT_TRUE(write_settings(app, settings));
    EXPECT_EQ(names_in(app.data_dir()),
              (std::vector<std::string> { "settings.json", "settings.json.unreadable", "settings.json.unreadable.2" }));

    // A linked file is kept beside its target, and the link stays.
    auto const dotfiles = app.root() / "dotfiles";
    write(dotfiles / "keybinds.json", "{\"quit\": ");
    // The link is absolute and its target holds broken JSON, so the kept file has to appear in
    // dotfiles, not in the data folder.
    std::filesystem::create_symlink(dotfiles / "keybinds.json", keybinds_file());
    ASSERT_TRUE(write_keybinds(app, default_keybinds()));
    EXPECT_TRUE(std::filesystem::is_symlink(keybinds_file()));
    EXPECT_EQ(read_file(dotfiles / "keybinds.json.unreadable"), "{\"quit\": ");
    EXPECT_EQ(load_keybinds(app).value(), default_keybinds());
    // No handle is held here, so the log file would stay open after this test if it were not
    // closed.
    framework::close_log_file();
}

TEST_F(SettingsLoad, UnresolvableFolderIsAnError)
{
    std::filesystem::create_directories(app.root() / "data");
    // A regular file now stands at the path of the data folder, so the folder can be neither used
    // nor created. This is reported, not answered with defaults as a missing file would be.
    write(app.data_dir(), "a file where the folder should be");
    EXPECT_FALSE(load_settings(app));
    EXPECT_FALSE(settings_file_path(app));
}

TEST_F(SettingsLoad, WriteReplacesTheFileWholeWithoutLeftovers)
{
    auto old = settings_to_json(default_settings());
    // An unknown key does not make the old record unreadable, so no copy is kept, and the key is
    // gone after the write.
    old["old"] = "key";
    write(settings_file(), old.dump());
    auto settings = default_settings();
    settings.accent_color = "ünïcødé";
    ASSERT_TRUE(write_settings(app, settings));
    auto text = read_file(settings_file());
    // The file ends with the closing brace, without a newline.
    EXPECT_TRUE(text.ends_with("\n}"));
    EXPECT_NE(text.find("\"accentColor\": \"ünïcødé\""), std::string::npos);
    EXPECT_EQ(text.find("old"), std::string::npos);
    EXPECT_EQ(load_settings(app).value(), settings);
    EXPECT_EQ(names_in(app.data_dir()), std::vector<std::string> { "settings.json" });
}

TEST_F(SettingsLoad, ReadOnlyFileIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write any file";
    write(settings_file(), "{}");
    // Putting a new file in the place of an old one needs permission on the folder alone, so the
    // file's own read-only bit counts only because the writer heeds it.
    std::filesystem::permissions(settings_file(), std::filesystem::perms::owner_read);
    EXPECT_EQ(write_settings(app, default_settings()).error(), "Permission denied");
    EXPECT_EQ(read_file(settings_file()), "{}");
}

// Bounded random-input check of the file reader: a mutated text either fails or reads to
// a record that writes and reads back the same.
TEST(SettingsRandomInput, MutatedFilesFailOrRoundTrip)
{
    // The fixed seed gives the same texts on every run, so a failure can be repeated.
    std::mt19937 random(99);
    // The third seed is the array form of the settings, with its 13 values in record order.
    std::string const seeds[] = { settings_to_pretty_json(default_settings()), keybinds_to_pretty_json(default_keybinds()),
                                  R"(["#1",true,false,true,false,"x",true,true,false,true,false,"y",true])" };
    // Mostly JSON tokens, with whole members that produce duplicate fields and the byte FF, which
    // is never valid in UTF-8.
    static std::string const pieces[] = { "\"", ",", "{", "}", "[", "]", "null", "true", "\\u00e9", "\"theme\": \"a\",",
                                          "\"quit\": \"q\",", "\xff", "1" };
    int accepted = 0;
    for (int iteration = 0; iteration < 30000; ++iteration) {
        auto text = seeds[random() % std::size(seeds)];
        // The bound is drawn anew before each pass. The first pass always runs and a fourth never
        // does, so a text gets one to three edits.
        for (int edit = 0; edit < 1 + static_cast<int>(random() % 3); ++edit) {
            std::size_t const at = random() % text.size();
            if (random() % 2)
                text.erase(at, 1 + random() % 4);
            else
                text.insert(at, pieces[random() % std::size(pieces)]);
            // Keeps the text from becoming empty, since the next edit takes a remainder by its
            // size.
            if (text.empty())
                text = "{";
        }
        if (auto settings = deserialize_settings(text)) {
            ++accepted;
            // Compares records, not texts: the mutated input may be in array form or carry unknown
            // keys, while the written form is the standard one.
            EXPECT_EQ(deserialize_settings(settings_to_pretty_json(*settings)).value(), *settings) << text;
        }
        if (auto keybinds = deserialize_keybinds(text)) {
            ++accepted;
            EXPECT_EQ(deserialize_keybinds(keybinds_to_pretty_json(*keybinds)).value(), *keybinds) << text;
        }
    }
    // Without this the test would also pass if the readers refused every text.
    EXPECT_GT(accepted, 100);
}

}
}
