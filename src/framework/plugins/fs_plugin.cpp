/*
 * Serves pages' requests to test, create, list and read files, with each path held to the grant's
 * scope. A command that takes a path goes through scoped_path, which reads the arguments, resolves
 * links and ".." and only then asks the acl, so the handlers work on the resolved path and not on
 * the page's text. Whole files are read in one call, while reading by lines leaves an open reader
 * in a table that later calls reach by its id. That table is the state shared between calls, and
 * page_closed releases what a page left in it.
 */
#include "framework/plugins/fs_plugin.h"

#include "framework/acl.h"
#include "framework/json_reader.h"
#include "framework/plugins/plugin_commands.h"
#include "framework/plugins/resource_table.h"
#include "framework/try.h"
#include "platform/line_reader.h"

#include <array>
#include <fmt/format.h>
#include <memory>
#include <mutex>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tovi::framework {

namespace {

// An open file whose lines a page reads one call at a time; a page may ask for the next
// line from two workers at once.
struct LockedLineReader {
    explicit LockedLineReader(platform::FileDescriptor file)
        : lines(std::move(file))
    {
    }
    // Held around each use of lines, since reading a line moves the position that the next call
    // starts from.
    std::mutex mutex;
    platform::LineReader lines;
};

// The folders a page may name as the base of a path, by the numbers the page sends.
enum class BaseDirectory {
    // The numbers are what pages send and are cast straight to this type, so renumbering an entry
    // would send existing calls to another folder.
    Resource = 11,
    Temp = 12,
    AppConfig = 13,
    AppData = 14,
    AppLocalData = 15,
    AppCache = 16,
    AppLog = 17,
    Home = 21,
};

// Maps the page's number to a folder, and fails for an unlisted number or a home folder that can't
// be told.
std::expected<std::filesystem::path, std::string> base_directory(int base_dir, PathResolver const& paths)
{
    // Any int may be cast here: a number with no case, such as 99, matches nothing and reaches the
    // error after the switch.
    switch (static_cast<BaseDirectory>(base_dir)) {
    case BaseDirectory::Resource:
        return paths.resource_dir();
    case BaseDirectory::Temp:
        return std::filesystem::temp_directory_path();
    case BaseDirectory::AppConfig:
        return paths.app_config_dir();
    case BaseDirectory::AppData:
        return paths.app_data_dir();
    case BaseDirectory::AppLocalData:
        return paths.app_local_data_dir();
    case BaseDirectory::AppCache:
        return paths.app_cache_dir();
    case BaseDirectory::AppLog:
        return paths.app_log_dir();
    case BaseDirectory::Home:
        // An unset and an empty HOME are treated alike, because an empty base would leave the
        // joined path relative.
        if (char const* home = std::getenv("HOME"); home && *home)
            return std::filesystem::path(home);
        return std::unexpected(std::string("unknown path"));
    }
    return std::unexpected(fmt::format("unsupported base directory {}", base_dir));
}

}

// Builds one absolute path first, from the text alone or from base and text, then follows links
// until the result is stable. It grants nothing by itself: with a base, ".." may still lead out of
// that folder, so callers check the result against the scope.
std::expected<std::filesystem::path, std::string> resolve_fs_path(std::string const& path, std::optional<int> base_dir,
                                                                  PathResolver const& paths)
{
    // A NUL inside the text would end the path early once it is passed to open as a C string, so
    // the file opened would differ from the path that was checked.
    if (path.empty() || path.find('\0') != std::string::npos)
        return std::unexpected(std::string("invalid path"));
    std::filesystem::path requested(path);
    if (base_dir) {
        // Joining an absolute path with operator/ discards the left side, so the base would be
        // silently ignored without this check.
        if (requested.is_absolute())
            return std::unexpected(fmt::format("path {} must be relative when a base directory is given", path));
        auto base = TRY(base_directory(*base_dir, paths));
        // With baseDir 14 and "notes/a.txt" this becomes the app data folder followed by
        // notes/a.txt.
        requested = base / requested;
    } else if (!requested.is_absolute()) {
        return std::unexpected(fmt::format("path {} is not absolute", path));
    }
    // weakly_canonical resolves the existing part and then only normalises the rest, which
    // may pass through links once a ".." walked back into existing folders; repeat until
    // nothing changes so every link on the final path is followed.
    std::filesystem::path current = requested;
    // A path that is already canonical returns in the first round. Without links, "/a/../b"
    // becomes "/b" in the first round and is confirmed by the second. The bound ends the loop for
    // links that never settle.
    for (int round = 0; round < 40; ++round) {
        std::error_code code;
        auto next = std::filesystem::weakly_canonical(current, code);
        if (code)
            return std::unexpected(fmt::format("failed to resolve path {}: {}", path, code.message()));
        if (next == current)
            return current;
        current = std::move(next);
    }
    return std::unexpected(fmt::format("failed to resolve path {}: too many levels of symbolic links", path));
}

namespace {

using Json = nlohmann::ordered_json;

// Text that the bridge can carry: invalid UTF-8 sequences become U+FFFD.
Json text_value(std::string const& text)
{
    // Dumping with the replace handler swaps bad bytes where the default handler would throw, and
    // parsing turns the result back into a string value. The bytes 'a', 0xFF, 'b' come out as 'a',
    // U+FFFD, 'b'.
    return Json::parse(Json(text).dump(-1, ' ', false, Json::error_handler_t::replace));
}

// One set of options for all path commands; recursive and mode have an effect in mkdir alone.
struct PathOptions {
    std::optional<int> base_dir;
    bool recursive { false };
    std::optional<std::uint32_t> mode;
};

// Fields that are absent or null keep their defaults, a field of the wrong type fails the whole
// call, and unknown fields are ignored.
std::expected<PathOptions, std::string> read_options(CommandArgs const& args)
{
    PathOptions options;
    auto raw = TRY(args.optional("options", [](Json const& value) -> std::expected<Json, std::string> {
        if (!value.is_object())
            return std::unexpected(json_reader::invalid_type(value, "struct options"));
        return value;
    }));
    if (!raw)
        return options;
    auto const& value = *raw;
    if (auto found = value.find("baseDir"); found != value.end() && !found->is_null()) {
        auto base = json_reader::read_i32(*found);
        if (!base)
            return std::unexpected(args.invalid_args("options", base.error()));
        options.base_dir = *base;
    }
    if (auto found = value.find("recursive"); found != value.end() && !found->is_null()) {
        auto recursive = json_reader::read_bool(*found);
        if (!recursive)
            return std::unexpected(args.invalid_args("options", recursive.error()));
        options.recursive = *recursive;
    }
    if (auto found = value.find("mode"); found != value.end() && !found->is_null()) {
        // Read as unsigned, so a negative mode is an error and does not wrap into a large set of
        // bits.
        auto mode = json_reader::read_u32(*found);
        if (!mode)
            return std::unexpected(args.invalid_args("options", mode.error()));
        options.mode = *mode;
    }
    return options;
}

// Commands that finish in one call are static and keep nothing; the line-reading ones need the
// instance for its reader table.
class FsPlugin final : public Plugin {
public:
    std::string_view name() const override { return "fs"; }

    PluginResult invoke(PluginCall const& call) override { return m_commands.invoke(name(), call); }

private:
    // Made by scoped_path after its scope check. Handlers should use this path and not read the
    // argument again, which would bypass both resolving and checking.
    struct ScopedPath {
        std::filesystem::path path;
        PathOptions options;
    };

    // The path that a call names, resolved, once the grant's fs scope lets pages reach it.
    static std::expected<ScopedPath, std::string> scoped_path(PluginCall const& call)
    {
        auto const args = arguments_of(call);
        auto path_text = TRY(args.required_string("path"));
        auto options = TRY(read_options(args));
        auto path = TRY(resolve_fs_path(path_text, options.base_dir, call.app.paths()));
        // The check must follow resolving: a path that looks inside the scope may lead outside it
        // through a link or "..".
        if (!acl::fs_path_allowed(call.app.context().config.grant, call.app.paths(), path))
            return std::unexpected(fmt::format("forbidden path: {}", path.string()));
        return ScopedPath { std::move(path), options };
    }

    // A path outside the scope is an error and not false. A failure while looking the file up,
    // such as a parent folder that can't be searched, answers false because the error code is
    // dropped.
    static PluginResult exists(PluginCall const& call)
    {
        auto target = TRY(scoped_path(call));
        std::error_code code;
        return Json(std::filesystem::exists(target.path, code));
    }

    static PluginResult mkdir(PluginCall const& call)
    {
        auto target = TRY(scoped_path(call));
        // Reaching a path and writing to it are separate permissions, so passing scoped_path is
        // not enough to create something here.
        if (!acl::fs_path_writable(call.app.context().config.grant, call.app.paths(), target.path))
            return std::unexpected(fmt::format("forbidden path: {}", target.path.string()));
        return make_directory(target.path, target.options);
    }

    static PluginResult read_dir(PluginCall const& call)
    {
        auto target = TRY(scoped_path(call));
        return list_directory(target.path);
    }

    // Common to the binary and the text command, which differ just in how they wrap the bytes.
    static std::expected<std::vector<std::uint8_t>, std::string> scoped_content(PluginCall const& call)
    {
        auto target = TRY(scoped_path(call));
        return read_whole(target.path);
    }

    static PluginResult read_file(PluginCall const& call)
    {
        auto content = TRY(scoped_content(call));
        // The page receives these as a Uint8Array.
        return Json::binary(std::move(content));
    }

    static PluginResult read_text_file(PluginCall const& call)
    {
        auto content = TRY(scoped_content(call));
        return text_value(std::string(content.begin(), content.end()));
    }

    PluginResult read_text_file_lines(PluginCall const& call)
    {
        auto target = TRY(scoped_path(call));
        return open_lines(target.path, call);
    }

    // Expects a path that mkdir has already checked for writing.
    static PluginResult make_directory(std::filesystem::path const& path, PathOptions const& options)
    {
        std::error_code code;
        // Both calls return false without an error when the folder is already there, so created
        // has to be kept apart from code.
        bool const created = options.recursive ? std::filesystem::create_directories(path, code)
                                               : std::filesystem::create_directory(path, code);
        if (code)
            return std::unexpected(fmt::format("failed to create directory at path {}: {}", path.string(), code.message()));
        // A plain mkdir of an existing folder must fail, but code holds no error then, so the
        // message is written out. With recursive the same case succeeds.
        if (!options.recursive && !created)
            return std::unexpected(fmt::format("failed to create directory at path {}: File exists", path.string()));
        // An existing folder keeps its mode. chmod sets the bits regardless of the umask, on the
        // last folder only and not on parents made along the way. The mask keeps the permission
        // bits: 33261 (octal 0100755) becomes 0755.
        if (options.mode && created)
            ::chmod(path.c_str(), *options.mode & 07777);
        return Json(nullptr);
    }

    static PluginResult list_directory(std::filesystem::path const& path)
    {
        std::error_code code;
        std::filesystem::directory_iterator entries(path, code);
        if (code)
            return std::unexpected(fmt::format("failed to read directory at path {}: {}", path.string(), code.message()));
        // Starting from an explicit array makes an empty folder answer [] and not null.
        Json list = Json::array();
        for (auto const& entry : entries) {
            // An entry may vanish during the listing; its errors are dropped, and it is listed
            // with all three flags false.
            std::error_code ignored;
            auto link = entry.is_symlink(ignored);
            // symlink_status does not follow links, so a link to a folder has isSymlink true and
            // both isDirectory and isFile false.
            auto status = entry.symlink_status(ignored);
            list.push_back({ { "name", text_value(entry.path().filename().string()) },
                             { "isDirectory", std::filesystem::is_directory(status) },
                             { "isFile", std::filesystem::is_regular_file(status) },
                             { "isSymlink", link } });
        }
        return list;
    }

    // The whole file, read in pieces into one buffer sized from the file's length.
    static std::expected<std::vector<std::uint8_t>, std::string> read_whole(std::filesystem::path const& path)
    {
        std::error_code code;
        // On Linux a folder can be opened for reading and fails only at the read, so it is turned
        // away here with a message about opening.
        if (std::filesystem::is_directory(path, code))
            return std::unexpected(fmt::format("failed to open file at path {}: Is a directory", path.string()));
        int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(fmt::format("failed to open file at path {}: {}", path.string(), std::strerror(errno)));
        std::vector<std::uint8_t> content;
        struct stat info {};
        // The length is only a hint for the buffer. The loop reads to the real end, so a file that
        // grows or reports size 0 is still read whole.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
            content.reserve(std::size_t(info.st_size));
        // Pieces hold 65536 bytes: a file of 150000 bytes normally arrives as 65536, 65536 and
        // 18928, then a read of 0 ends the loop.
        std::array<std::uint8_t, 1 << 16> piece;
        for (;;) {
            auto const got = ::read(fd, piece.data(), piece.size());
            // A signal interrupted the read before any data came, so it is simply tried again.
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                // The text is built before close, which may overwrite errno.
                auto text = fmt::format("failed to read file at path {}: {}", path.string(), std::strerror(errno));
                ::close(fd);
                return std::unexpected(std::move(text));
            }
            if (got == 0)
                break;
            content.insert(content.end(), piece.begin(), piece.begin() + got);
        }
        ::close(fd);
        return content;
    }

    // Readers belong to the page that opened them: each holds a file open until it is read
    // to its end or its page goes, and a page holds only so many at once.
    PluginResult open_lines(std::filesystem::path const& path, PluginCall const& call)
    {
        ResourcePage const page { std::string(call.window_label), call.page };
        // Checked before opening so that a late call from a closed page does no file work.
        if (m_line_readers.has_gone(page))
            return std::unexpected(std::string(PAGE_GONE));
        // With 32 readers held, the next request is refused until one is read to its end.
        if (auto const held = m_line_readers.held_by(page); held >= MAX_LINE_READERS_PER_PAGE)
            return std::unexpected(
                fmt::format("this page has {} unfinished line readers already: read one to its end first", held));
        std::error_code code;
        if (std::filesystem::is_directory(path, code))
            return std::unexpected(fmt::format("failed to open file at path {}: Is a directory", path.string()));
        platform::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (!file.is_open())
            return std::unexpected(fmt::format("failed to open file at path {}: {}", path.string(), std::strerror(errno)));
        // Shared ownership lets a next_line call in progress keep its reader alive while the table
        // drops its entry.
        auto reader = std::make_shared<LockedLineReader>(std::move(file));
        // The page may have gone while the file was opened.
        auto rid = m_line_readers.add(page, std::move(reader));
        if (!rid)
            return std::unexpected(std::string(PAGE_GONE));
        return Json(*rid);
    }

    // A file of two lines takes three calls: two answer with a line and false, the third with null
    // and true.
    PluginResult next_line(PluginCall const& call)
    {
        auto rid = TRY(arguments_of(call).required("rid", json_reader::read_u32));
        auto reader = TRY(m_line_readers.get(rid, ResourcePage { std::string(call.window_label), call.page }));
        // Held while the line is read and the answer is built, so two simultaneous calls get
        // different lines.
        std::unique_lock lock(reader->mutex);
        if (auto line = reader->lines.next())
            return Json::array({ text_value(*line), false });
        // The mutex is let go before the table is entered, so the two are not held together. The
        // local shared_ptr keeps the mutex alive until this call returns.
        lock.unlock();
        m_line_readers.remove(rid);
        return Json::array({ nullptr, true });
    }

    // This is the only place where the table hears that a page has ended, which open_lines depends
    // on to refuse late requests.
    void page_closed(std::string_view window_label, std::uint64_t page) override
    {
        m_line_readers.release_pages(window_label, page);
    }

    static constexpr std::size_t MAX_LINE_READERS_PER_PAGE = 32;
    static constexpr std::string_view PAGE_GONE = "the page that asked for the reader is gone";

    // Reached by open_lines, next_line and page_closed with no lock of the plugin around it.
    ResourceTable<LockedLineReader> m_line_readers;

    // The lambdas capture this, so the plugin has to stay at its address while commands can
    // arrive.
    PluginCommands const m_commands {
        { "exists", exists },
        { "mkdir", mkdir },
        { "read_dir", read_dir },
        { "read_file", read_file },
        { "read_text_file", read_text_file },
        { "read_text_file_lines", [this](PluginCall const& call) { return read_text_file_lines(call); } },
        { "read_text_file_lines_next", [this](PluginCall const& call) { return next_line(call); } },
    };
};

}

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}
