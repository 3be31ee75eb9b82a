/*
 * Finds the folder that holds recorded chunk files, lists the leftovers in it and deletes them one
 * at a time. Listing goes by the form of the file name alone; location, extension and file type
 * are judged at deletion, on the resolved path. That check compares path components, so it relies
 * on the canonical folders that allowed_recorder_dirs returns. The filesystem calls take an
 * error_code, so a failure does not surface as an exception.
 */
#include "audio/recorder_folder.h"

#include "framework/log.h"
#include "framework/text.h"
#include "framework/try.h"
#include "platform/file_system.h"

#include <algorithm>
#include <system_error>

namespace tovi {

namespace fs = std::filesystem;

namespace {

// True when `folder`'s components are the leading components of `path`, whole component
// by whole component, so "recorder-old" never counts as inside "recorder".
bool lies_inside(fs::path const& path, fs::path const& folder)
{
    // Compares text and resolves nothing, so both paths must be canonical already. A path equal to
    // `folder` counts as inside; the later checks in safe_delete_recording turn the folder itself
    // away.
    auto path_part = path.begin();
    for (auto const& component : folder) {
        if (path_part == path.end() || *path_part != component)
            return false;
        ++path_part;
    }
    return true;
}

}

std::string path_display_text(fs::path const& path) { return framework::text::decode_lossy(path.native()); }

bool has_wav_extension(fs::path const& path)
{
    // A copy, because filename() returns a temporary and `extension` below is a view into this
    // string.
    auto const name = path.filename().native();
    auto const dot = name.rfind('.');
    // A name without a dot, or whose only dot leads it (".wav"), has no extension.
    if (dot == std::string::npos || dot == 0 || name == "..")
        return false;
    auto const extension = std::string_view(name).substr(dot + 1);
    return framework::text::to_ascii_lower(extension) == "wav";
}

bool has_chunk_file_name(fs::path const& path)
{
    if (!has_wav_extension(path))
        return false;
    auto const file_name = path.filename();
    auto const name = std::string_view(file_name.native());
    auto const number = name.substr(0, name.rfind('.'));
    // Finds the last character before the closing run of digits. For "ID-0007" that is the dash at
    // index 2, and 7 - 2 - 1 = 4 digits pass; "ID-007" has 3 and fails, and digits alone give
    // npos. The minimum of four matches the padding in chunk_file_name, so the two must change
    // together.
    auto const dash = number.find_last_not_of("0123456789");
    return dash != std::string_view::npos && number[dash] == '-' && number.size() - dash - 1 >= 4;
}

std::expected<fs::path, std::string> recorder_dir(framework::AppHandle& app)
{
    auto data = TRY(app.paths().app_data_dir());
    auto folder = data / RECORDER_FOLDER_NAME;
    std::error_code error;
    // An existing folder makes this return false without setting `error`, so the error code is
    // tested and not the result.
    fs::create_directories(folder, error);
    if (error)
        return std::unexpected(fmt::format("cannot create {}: {}", path_display_text(folder), error.message()));
    return folder;
}

std::size_t file_name_limit(fs::path const& folder)
{
    return platform::longest_file_name(folder).value_or(DEFAULT_FILE_NAME_LIMIT);
}

std::vector<fs::path> allowed_recorder_dirs(framework::AppHandle& app) { return allowed_recorder_dirs(app.paths()); }

std::vector<fs::path> allowed_recorder_dirs(framework::PathResolver const& paths)
{
    std::vector<fs::path> folders;
    for (auto base : { paths.app_data_dir(), paths.app_local_data_dir() }) {
        if (!base)
            continue;
        std::error_code error;
        // Fails for a folder that does not exist, which drops it from the list. Links are resolved
        // as in safe_delete_recording; otherwise a linked recorder folder would not match its own
        // files.
        auto canonical = fs::canonical(*base / RECORDER_FOLDER_NAME, error);
        if (!error)
            folders.push_back(std::move(canonical));
    }
    // Both bases can lead to one folder, whose files would then be listed twice. unique removes
    // equal neighbours only, hence the sort.
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    return folders;
}

std::vector<fs::path> list_recordings(std::vector<fs::path> const& folders)
{
    std::vector<fs::path> found;
    for (auto const& folder : folders) {
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        if (error) {
            framework::log_warn(AUDIO_TARGET, "[audio] Cannot inspect {}: {}", path_display_text(folder), error.message());
            continue;
        }
        for (auto end = fs::directory_iterator(); entries != end;) {
            // The recorder folder may be a link to a folder of the user's own recordings:
            // only names that this program gives its chunks are taken for leftovers.
            if (has_chunk_file_name(entries->path()))
                found.push_back(entries->path());
            else if (has_wav_extension(entries->path()))
                framework::log_info(AUDIO_TARGET, "[audio] Leaving {}: not a chunk file",
                                    path_display_text(entries->path()));
            entries.increment(error);
            if (error) {
                // A failed step ends the listing of this folder; what was read is kept.
                framework::log_warn(AUDIO_TARGET, "[audio] Cannot inspect recording: {}", error.message());
                break;
            }
        }
    }
    return found;
}

std::expected<void, std::string> safe_delete_recording(std::string_view path_text, std::vector<fs::path> const& allowed)
{
    fs::path const path(path_text);
    std::error_code error;
    auto const status = fs::status(path, error);
    if (error || status.type() == fs::file_type::not_found)
        return {};

    // From here on the resolved path is what gets tested and removed, so a link in the recorder
    // folder that points elsewhere is judged by where its target lies.
    auto const canonical = fs::canonical(path, error);
    if (error)
        return std::unexpected(fmt::format("canonicalize failed: {}", error.message()));
    auto const shown = path_display_text(canonical);

    bool const inside = std::any_of(allowed.begin(), allowed.end(),
                                    [&](fs::path const& folder) { return lies_inside(canonical, folder); });
    if (!inside)
        return std::unexpected(fmt::format("outside allowed recorder dir(s): {}", shown));
    if (!has_wav_extension(canonical))
        return std::unexpected(fmt::format("refusing to delete non-wav file: {}", shown));
    if (!fs::is_regular_file(canonical, error))
        return std::unexpected(fmt::format("not a regular file: {}", shown));
    // remove returns false without an error when the file vanished since the checks above; the
    // message then needs an error code of its own.
    if (!fs::remove(canonical, error) || error)
        return std::unexpected(fmt::format("remove failed: {}",
                                           error ? error.message() : std::make_error_code(std::errc::no_such_file_or_directory).message()));
    return {};
}

void delete_recordings(std::vector<fs::path> const& paths, std::vector<fs::path> const& allowed)
{
    for (auto const& path : paths) {
        auto deleted = safe_delete_recording(path_display_text(path), allowed);
        if (!deleted)
            framework::log_warn(AUDIO_TARGET, "[audio] Cleanup failed: {}", deleted.error());
    }
}

// Takes both lists by value, so the thread works on its own copies whatever becomes of the
// caller's.
void startup_cleanup_thread(std::vector<fs::path> paths, std::vector<fs::path> allowed)
{
    delete_recordings(paths, allowed);
}

}
