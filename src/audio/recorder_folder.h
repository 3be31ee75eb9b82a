#pragma once

#include "framework/app.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The recorder folder, where chunk files live while they are transcribed, and the only
// way this program deletes them.
namespace tovi {

inline constexpr char const* AUDIO_TARGET = "tovi_desktop_lib::audio";
inline constexpr std::string_view RECORDER_FOLDER_NAME = "recorder";

// The application data directory joined with `recorder`, created with its parents.
std::expected<std::filesystem::path, std::string> recorder_dir(framework::AppHandle& app);

// The longest file name, in bytes, that the file system of `folder` takes; the common limit
// when the system cannot say.
inline constexpr std::size_t DEFAULT_FILE_NAME_LIMIT = 255;
std::size_t file_name_limit(std::filesystem::path const& folder);

// The canonical recorder folders that exist (data and local data), sorted, no duplicates.
std::vector<std::filesystem::path> allowed_recorder_dirs(framework::AppHandle& app);
std::vector<std::filesystem::path> allowed_recorder_dirs(framework::PathResolver const& paths);

// Entries directly in `folders` named as chunk files are: the recording's id, a dash, four
// or more digits and the extension "wav" in any letter case. Other entries with that
// extension are left alone, each with a log line.
std::vector<std::filesystem::path> list_recordings(std::vector<std::filesystem::path> const& folders);

// Deletes one chunk file, and nothing else: the canonical path must be a regular .wav file
// directly or deeper inside one of `allowed`. A file already gone is a success.
std::expected<void, std::string> safe_delete_recording(std::string_view path,
                                                       std::vector<std::filesystem::path> const& allowed);

void delete_recordings(std::vector<std::filesystem::path> const& paths,
                       std::vector<std::filesystem::path> const& allowed);

// Body of the start-up clean-up thread, which runs beside the application and is joined
// when the application goes.
void startup_cleanup_thread(std::vector<std::filesystem::path> paths, std::vector<std::filesystem::path> allowed);

bool has_wav_extension(std::filesystem::path const& path);
// The name's form is that of a chunk file ("ID-0007.wav", "ID-12345.WAV").
bool has_chunk_file_name(std::filesystem::path const& path);

// A path as UTF-8 text, bytes that are not UTF-8 replaced by U+FFFD.
std::string path_display_text(std::filesystem::path const& path);

}
