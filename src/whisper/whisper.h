#pragma once

#include "framework/app.h"
#include "whisper/recognizer_files.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi {

inline constexpr char const* WHISPER_TARGET = "tovi_desktop_lib::whisper";

struct WhisperPaths {
    std::filesystem::path binary;
    std::filesystem::path model;
};

// A recognizer (BATCH_RECOGNIZER_NAME or LIVE_RECOGNIZER_NAME) and the model both use.
std::expected<std::filesystem::path, std::string> recognizer_binary_path(framework::PathResolver const& paths,
                                                                        std::string_view recognizer);
std::expected<std::filesystem::path, std::string> recognizer_model_path(framework::PathResolver const& paths);

std::expected<std::filesystem::path, std::string> whisper_binary_path(framework::AppHandle& app);
std::expected<std::filesystem::path, std::string> whisper_model_path(framework::AppHandle& app);

// Both places, each found to exist (logged and refused otherwise).
std::expected<WhisperPaths, std::string> resolve_whisper_paths(framework::AppHandle& app);

// A path exists when its file-system information can be read (links followed), so a path
// that the program cannot reach counts as missing.
bool path_exists(std::filesystem::path const& path);

// The first of a recognizer's two files that does not exist; the recognizer is looked at
// first, so a missing recognizer is named even when the model is missing too.
enum class MissingRecognizerFile { None, Binary, Model };
MissingRecognizerFile find_missing_file(WhisperPaths const& paths);

// One run of the batch recognizer on one WAV file; the printed text without its tags and
// with its white space collapsed.
std::expected<std::string, std::string> whisper_transcribe(WhisperPaths const& paths, std::filesystem::path const& wav);

// Drops bracketed tags made only of A-Z, "_" and spaces (not all spaces), such as the
// recognizer's blank-audio marker; every other bracket stays.
std::string remove_tags(std::string_view text);

std::size_t count_code_points(std::string_view text);

}
