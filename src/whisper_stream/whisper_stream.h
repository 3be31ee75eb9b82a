/*
 * Declares path lookups for the live recognizer and the text steps for its output: escape
 * sequences are stripped first, then noise markers, before merging.
 */
#pragma once

#include "framework/paths.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tovi {

std::expected<std::filesystem::path, std::string> whisper_stream_binary_path(framework::PathResolver const& paths);
std::expected<std::filesystem::path, std::string> whisper_stream_model_path(framework::PathResolver const& paths);

std::string strip_ansi(std::string_view line);
std::string clean_stream_text(std::string_view text);
std::string merge_stream_text(std::string_view accumulated, std::string_view addition);
/* Returns all the words when there are fewer than `count`. */
std::string latest_words(std::string_view text, std::size_t count);

}
