#pragma once

#include "framework/app.h"
#include "framework/join_handle.h"
#include "platform/global.h"
#include "platform/child_process.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovi {

struct StreamState {
    std::optional<platform::StreamingChild> child;
    std::string accumulated;
    bool running { false };
    // Counts live runs, so a reader left from an earlier run never merges into a later one.
    std::uint64_t run { 0 };
    // The readers of this run and of earlier ones still finishing; each is joined once it has
    // ended, at the next start or stop.
    std::vector<framework::JoinHandle<void>> readers;
};

extern platform::Global<StreamState> STREAM_STATE;

std::expected<std::filesystem::path, std::string> whisper_stream_binary_path(framework::PathResolver const& paths);
std::expected<std::filesystem::path, std::string> whisper_stream_model_path(framework::PathResolver const& paths);

std::string strip_ansi(std::string_view line);
std::string clean_stream_text(std::string_view text);
std::string merge_stream_text(std::string_view accumulated, std::string_view addition);
std::string latest_words(std::string_view text, std::size_t count);

// Reads the recognizer's lines from `pipe` until the stream ends or the run is stopped,
// merging each cleaned line and broadcasting it. Closes the pipe when it ends.
void stream_reader_thread(framework::AppHandle& app, platform::FileDescriptor pipe, std::uint64_t run);

}
