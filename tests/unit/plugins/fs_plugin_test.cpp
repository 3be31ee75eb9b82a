/*
 * Calls the fs plugin's commands as a page would and checks both the answers and what happened on
 * disk. SetUp builds a granted data folder with a denied folder inside it, an ungranted folder
 * beside it and links between them, so one path can look allowed and lead elsewhere. Line readers
 * are the part with state: a first call returns a resource id, later calls read through it, and
 * the reader ends with its last line or with the page that opened it.
 */
#include "framework/plugins/fs_plugin.h"
#include "plugin_fixture.h"

#include <algorithm>
#include <fmt/format.h>
#include <fstream>
#include <gtest/gtest.h>
#include <thread>

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// data/ (the app data folder) holds notes.txt, sub/, the web view's EBWebView/ folder and
// links that lead out of and back into the scope; outside/ is beside it, not granted.
class FsPlugin : public testing::Test {
protected:
    void SetUp() override
    {
        data = app.data_dir();
        outside = app.root() / "outside";
        fs::create_directories(data / "sub");
        fs::create_directories(data / "EBWebView" / "Default");
        fs::create_directories(outside);
        // One line ends in CRLF, one in LF and the last in nothing, so that whole reads can be
        // checked for unchanged bytes and line reads for stripped endings.
        std::ofstream(data / "notes.txt") << "first\r\nsecond\nthird";
        std::ofstream(data / "EBWebView" / "Default" / "Cookies") << "TOP-SECRET-CONTENT";
        std::ofstream(outside / "secret.txt") << "TOP-SECRET-CONTENT";
        // Paths through these links look as if they stay in the data folder. A check on the text
        // of the path alone would let link_out and link_webview through.
        fs::create_directory_symlink(outside, data / "link_out");
        fs::create_directory_symlink(data / "sub", data / "link_in");
        fs::create_directory_symlink(data / "EBWebView", data / "link_webview");
        fs::create_directories(app.root() / "config" / "com.orvane.tovi");
        std::ofstream(app.root() / "config" / "com.orvane.tovi" / "settings.ini") << "a=1";
    }

    tovi::framework::PluginResult call(std::string_view command, Json args)
    {
        return app.call(*plugin, command, args);
    }

    static Json at(fs::path const& path) { return { { "path", path.string() } }; }
    // Base number 14 stands for the app data folder, so the relative path is resolved against
    // data.
    static Json in_data(std::string const& relative) { return { { "path", relative }, { "options", { { "baseDir", 14 } } } }; }

    // Declared before the plugin and so destroyed after it.
    tovi::test::PluginApp app;
    std::unique_ptr<tovi::framework::Plugin> plugin = tovi::framework::make_fs_plugin();
    fs::path data;
    fs::path outside;
};

TEST_F(FsPlugin, ScopeTableForReads)
{
    struct Case {
        std::string name;
        Json args;
        bool allowed;
    };
    // Each refused path would reach a folder outside the scope or the denied one if it were
    // followed. The allowed link case goes from link_in to data/sub and by dot-dot back to data,
    // so a link or a dot-dot is no reason to refuse by itself.
    std::vector<Case> const cases {
        { "file in app data", at(data / "notes.txt"), true },
        { "relative to the app data base", in_data("notes.txt"), true },
        { "app config folder", at(app.root() / "config" / "com.orvane.tovi" / "settings.ini"), true },
        { "link that stays inside", at(data / "link_in" / ".." / "notes.txt"), true },
        { "file outside", at(outside / "secret.txt"), false },
        { "dot-dot out of app data", at(data / ".." / ".." / "outside" / "secret.txt"), false },
        { "dot-dot out of the base", in_data("../../outside/secret.txt"), false },
        { "link leading out", at(data / "link_out" / "secret.txt"), false },
        { "the web view's folder", at(data / "EBWebView" / "Default" / "Cookies"), false },
        { "the web view's folder through a link", at(data / "link_webview" / "Default" / "Cookies"), false },
        { "the web view's folder by dot-dot", at(data / "sub" / ".." / "EBWebView" / "Default" / "Cookies"), false },
        { "the identifier's parent", at(data.parent_path() / "other.txt"), false },
    };
    for (auto const& [name, args, allowed] : cases) {
        auto result = call("read_text_file", args);
        if (allowed) {
            EXPECT_TRUE(result.has_value()) << name << ": " << result.error();
        } else {
            // ASSERT rather than EXPECT, since the lines below read error(), which a successful
            // result doesn't have.
            ASSERT_FALSE(result.has_value()) << name;
            EXPECT_TRUE(result.error().starts_with("forbidden path: ")) << name << ": " << result.error();
            // Both forbidden files hold this marker, so its absence shows that the refusal doesn't
            // quote the file it protects.
            EXPECT_EQ(result.error().find("TOP-SECRET"), std::string::npos) << "content leaked: " << name;
        }
    }
}

TEST_F(FsPlugin, DeniedFolderCannotBeListedOrProbed)
{
    EXPECT_FALSE(call("read_dir", at(data / "EBWebView")).has_value());
    EXPECT_FALSE(call("exists", at(data / "EBWebView" / "Default")).has_value());
    EXPECT_FALSE(call("exists", at(outside / "secret.txt")).has_value());
    // A missing file outside is an error just like the existing one above. An answer of false here
    // would tell the page which outside files exist.
    EXPECT_FALSE(call("exists", at(outside / "missing.txt")).has_value());
}

TEST_F(FsPlugin, ExistsAnswersInsideTheScope)
{
    EXPECT_EQ(*call("exists", at(data / "notes.txt")), Json(true));
    // The parent folder is missing too, so resolving the path must cope with more than one absent
    // part and still give false, not an error.
    EXPECT_EQ(*call("exists", in_data("missing/deeper.txt")), Json(false));
}

TEST_F(FsPlugin, MkdirCreatesInsideAndNothingOutside)
{
    ASSERT_TRUE(call("mkdir", { { "path", (data / "new" / "a" / "b").string() }, { "options", { { "recursive", true } } } }));
    EXPECT_TRUE(fs::is_directory(data / "new" / "a" / "b"));

    // The parent doesn't exist and recursive isn't set, so nothing may be made on the way.
    auto non_recursive = call("mkdir", at(data / "missing" / "child"));
    EXPECT_FALSE(non_recursive.has_value());
    EXPECT_FALSE(call("mkdir", at(data / "new")).has_value()) << "an existing folder is an error without recursive";

    // would_create is where the folder would land if path were followed, which often differs from
    // the path's own text.
    struct Escape {
        std::string name;
        fs::path path;
        fs::path would_create;
    };
    // The ghost folder doesn't exist, so its dot-dot can't be resolved on disk. In the second case
    // the first dot-dot cancels ghost and the next two climb from data to the root, from where
    // outside/made2 is reached. Recursive creation makes this matter, as it could create ghost and
    // then walk on.
    std::vector<Escape> const escapes {
        { "through a link", data / "link_out" / "made", outside / "made" },
        { "dot-dot over a missing folder", data / "ghost" / ".." / ".." / ".." / "outside" / "made2", outside / "made2" },
        { "dot-dot back into a link", data / "ghost" / ".." / "link_out" / "made3", outside / "made3" },
        { "into the web view's folder", data / "EBWebView" / "made4", data / "EBWebView" / "made4" },
    };
    for (auto const& [name, path, would_create] : escapes) {
        auto result = call("mkdir", { { "path", path.string() }, { "options", { { "recursive", true } } } });
        ASSERT_FALSE(result.has_value()) << name;
        EXPECT_TRUE(result.error().starts_with("forbidden path: ")) << name << ": " << result.error();
        // An error alone isn't enough: a check made after creating the folder would also return
        // one.
        EXPECT_FALSE(fs::exists(would_create)) << name;
    }
}

TEST_F(FsPlugin, TheProgramsOwnFilesAreReadButNeverWritten)
{
    std::ofstream(data / "own.db") << "rows";
    EXPECT_EQ(*call("read_text_file", at(data / "own.db")), Json("rows"));
    // The targets are an existing file, a name that doesn't exist yet and a path below that name.
    // All must be refused before anything is created.
    for (auto const& target : { data / "own.db", data / "own-folder", data / "own-folder" / "inner" }) {
        auto made = call("mkdir", { { "path", target.string() }, { "options", { { "recursive", true } } } });
        ASSERT_FALSE(made.has_value()) << target;
        EXPECT_EQ(made.error(), "forbidden path: " + target.string());
    }
    EXPECT_TRUE(fs::is_regular_file(data / "own.db"));
    EXPECT_FALSE(fs::exists(data / "own-folder"));
    // Names are compared whole: this one begins with own.db but is a different entry, so it may be
    // created.
    EXPECT_TRUE(call("mkdir", at(data / "own.db-elsewhere")).has_value());
}

TEST_F(FsPlugin, ReadsFilesFoldersAndLines)
{
    auto text = call("read_text_file", at(data / "notes.txt"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, Json("first\r\nsecond\nthird"));

    auto bytes = call("read_file", in_data("notes.txt"));
    ASSERT_TRUE(bytes.has_value());
    // The bytes come back as a JSON binary value, not as text or an array of numbers.
    ASSERT_TRUE(bytes->is_binary());
    std::string const expected = "first\r\nsecond\nthird";
    EXPECT_EQ(std::string(bytes->get_binary().begin(), bytes->get_binary().end()), expected);

    auto listing = call("read_dir", at(data));
    ASSERT_TRUE(listing.has_value());
    std::map<std::string, Json> entries;
    // Folder entries come in no fixed order, so they are looked up by name.
    for (auto const& entry : *listing)
        entries[entry["name"].get<std::string>()] = entry;
    EXPECT_EQ(entries["notes.txt"]["isFile"], Json(true));
    EXPECT_EQ(entries["sub"]["isDirectory"], Json(true));
    // The link is reported as a link and not as the folder it leads to.
    EXPECT_EQ(entries["link_out"]["isSymlink"], Json(true));

    auto rid = call("read_text_file_lines", at(data / "notes.txt"));
    ASSERT_TRUE(rid.has_value());
    std::vector<Json> lines;
    // Three lines and the end marker need four calls. The limit of five keeps a reader that never
    // ends from hanging the test.
    for (int step = 0; step < 5; ++step) {
        auto next = call("read_text_file_lines_next", { { "rid", *rid } });
        ASSERT_TRUE(next.has_value()) << next.error();
        lines.push_back(*next);
        if ((*next)[1] == Json(true))
            break;
    }
    // The CR before the first LF is gone, the last line counts without a line ending, and the end
    // is a separate answer of null and true.
    EXPECT_EQ(lines, (std::vector<Json> { Json::array({ "first", false }), Json::array({ "second", false }),
                                          Json::array({ "third", false }), Json::array({ nullptr, true }) }));
    EXPECT_FALSE(call("read_text_file_lines_next", { { "rid", *rid } }).has_value()) << "the reader is gone once done";
}

TEST_F(FsPlugin, TwoWorkersReadingOneReaderShareItsLinesOut)
{
    std::vector<std::string> written;
    {
        std::ofstream file(data / "long.txt");
        for (int index = 0; index < 2000; ++index) {
            written.push_back(fmt::format("line {}", index));
            file << written.back() << "\n";
        }
    }
    auto rid = call("read_text_file_lines", at(data / "long.txt"));
    ASSERT_TRUE(rid.has_value());
    // Each worker reads until the end marker or an error. No assertion is made on the error,
    // because the worker that comes second finds the reader already removed.
    auto drain = [&] {
        std::vector<std::string> lines;
        for (;;) {
            auto next = call("read_text_file_lines_next", { { "rid", *rid } });
            if (!next || (*next)[1] == Json(true))
                return lines; // the other worker may have removed the finished reader first
            lines.push_back((*next)[0].get<std::string>());
        }
    };
    std::vector<std::string> first;
    std::vector<std::string> second;
    std::thread one([&] { first = drain(); });
    std::thread two([&] { second = drain(); });
    one.join();
    two.join();
    first.insert(first.end(), second.begin(), second.end());
    std::ranges::sort(first);
    std::ranges::sort(written);
    EXPECT_EQ(first, written) << "every line once, none torn";
}

// The listing's own descriptor is counted as well. It is there in every count, so comparisons
// between two counts still hold.
std::size_t open_descriptors()
{
    return std::size_t(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

TEST_F(FsPlugin, LineReadersAreBoundedPerPageAndClosedWithTheirPage)
{
    auto open = [&](std::string_view window, std::uint64_t page) {
        return app.call(*plugin, "read_text_file_lines", at(data / "notes.txt"), window, page);
    };
    auto const before = open_descriptors();
    std::vector<Json> rids;
    // Opens readers until one is refused. The ASSERT_LE ends the test at the 33rd success, so a
    // missing limit can't loop forever.
    for (;;) {
        auto rid = open("main", 7);
        if (!rid) {
            EXPECT_EQ(rid.error(), "this page has 32 unfinished line readers already: read one to its end first");
            break;
        }
        rids.push_back(*rid);
        ASSERT_LE(rids.size(), 32u);
    }
    EXPECT_EQ(rids.size(), 32u);
    // Each unfinished reader keeps one descriptor open, which lets the test see from outside
    // whether readers are really closed.
    EXPECT_EQ(open_descriptors(), before + 32);
    EXPECT_TRUE(open("record-button", 8).has_value()) << "another window's page has its own bound";

    auto next = [&](Json const& rid, std::string_view window, std::uint64_t page) {
        return app.call(*plugin, "read_text_file_lines_next", { { "rid", rid } }, window, page);
    };
    // Window and page must both match: this call has the right window with another page, the next
    // one the right page number with another window.
    EXPECT_FALSE(next(rids[0], "main", 9).has_value()) << "a reader is its own page's";
    EXPECT_FALSE(next(rids[0], "record-button", 7).has_value());
    ASSERT_TRUE(next(rids[0], "main", 7).has_value());

    // The main window loads its next page: every reader of the one before is closed.
    plugin->page_closed("main", 7);
    // The one left is the reader of record-button's page 8, which this closing must not touch.
    EXPECT_EQ(open_descriptors(), before + 1);
    EXPECT_EQ(next(rids[1], "main", 7).error(), "resource id not found");
    // A call from a page that has closed is refused. Its reader would otherwise stay open, as no
    // further page_closed for that page would come.
    EXPECT_EQ(open("main", 7).error(), "the page that asked for the reader is gone");
    EXPECT_TRUE(open("main", 10).has_value());
    plugin->page_closed("record-button", 8);
    plugin->page_closed("main", 10);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(FsPlugin, InvalidUtf8IsReplacedSoTheAnswerCanBeSent)
{
    // In UTF-8 the byte E9 starts a three-byte sequence that never follows here. It is replaced by
    // U+FFFD, the bytes EF BF BD, since a JSON string must be valid UTF-8 to be written out.
    std::ofstream(data / "latin1.txt") << "caf\xe9";
    auto text = call("read_text_file", at(data / "latin1.txt"));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(text->get<std::string>(), "caf\xef\xbf\xbd");
}

TEST_F(FsPlugin, PathShapesThatAreRefused)
{
    EXPECT_FALSE(call("read_text_file", { { "path", "notes.txt" } }).has_value()) << "relative without base";
    EXPECT_FALSE(call("read_text_file", { { "path", (data / "notes.txt").string() }, { "options", { { "baseDir", 14 } } } })
                     .has_value())
        << "absolute with base";
    // A base number that isn't known is an error and doesn't fall back to some default folder.
    EXPECT_FALSE(call("read_text_file", { { "path", "notes.txt" }, { "options", { { "baseDir", 99 } } } }).has_value());
    EXPECT_FALSE(call("read_text_file", at(data / "missing.txt")).has_value());
}

TEST_F(FsPlugin, EachBaseNumberNamesItsFolder)
{
    auto const& paths = app.paths();
    std::vector<std::pair<int, std::expected<fs::path, std::string>>> bases {
        { 11, paths.resource_dir() }, { 12, fs::temp_directory_path() }, { 13, paths.app_config_dir() },
        { 14, paths.app_data_dir() }, { 15, paths.app_local_data_dir() }, { 16, paths.app_cache_dir() },
        { 17, paths.app_log_dir() },
    };
    // The home folder is checked only where the environment names one.
    if (char const* home = std::getenv("HOME"); home && *home)
        bases.emplace_back(21, fs::path(home));
    for (auto const& [number, folder] : bases) {
        ASSERT_TRUE(folder) << number;
        auto resolved = tovi::framework::resolve_fs_path("x", number, paths);
        ASSERT_TRUE(resolved) << number << ": " << resolved.error();
        // The file x need not exist: weakly_canonical resolves links in the part that does and
        // appends the rest, so the expected path matches even when a base folder is reached
        // through a link.
        EXPECT_EQ(*resolved, fs::weakly_canonical(*folder / "x")) << number;
    }
    for (int number : { 10, 18, 20, 22 })
        EXPECT_EQ(tovi::framework::resolve_fs_path("x", number, paths).error(),
                  fmt::format("unsupported base directory {}", number));
}

}
