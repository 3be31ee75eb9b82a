#include "whisper_stream/whisper_stream_commands.h"

#include "framework/join_handle.h"
#include "framework/text.h"
#include "framework/try.h"
#include "platform/child_process.h"
#include "platform/global.h"
#include "platform/line_reader.h"
#include "whisper/whisper.h"
#include "whisper_stream/whisper_stream.h"

#include <cstdint>
#include <fmt/format.h>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

namespace {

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

constinit platform::Global<StreamState> STREAM_STATE;

// Reads the recognizer's lines from `pipe` until the stream ends or the run is stopped,
// merging each cleaned line and broadcasting it. Closes the pipe when it ends.
void stream_reader_thread(framework::AppHandle& app, platform::FileDescriptor pipe, std::uint64_t run)
{
    platform::LineReader lines(std::move(pipe));
    while (auto line = lines.next()) {
        nlohmann::ordered_json payload;
        {
            auto locked = STREAM_STATE.lock();
            if (!locked || !(*locked)->running || (*locked)->run != run)
                break;
            auto& state = **locked;
            if (!framework::text::is_valid_utf8(*line))
                continue;
            auto cleaned = clean_stream_text(strip_ansi(*line));
            if (cleaned.empty())
                continue;
            state.accumulated = merge_stream_text(state.accumulated, cleaned);
            payload["text"] = cleaned;
            payload["accumulated"] = state.accumulated;
            payload["latest_words"] = latest_words(state.accumulated, 3);
        }
        app.emit("whisper-stream-chunk", payload);
    }
}

std::string const LIVE_ARGUMENTS[] = { "--step", "1500", "--length", "5000", "--keep", "200", "--vad-thold", "0.6",
                                       "--max-tokens", "24", "-bs", "1", "-nf", "--keep-context" };

// The live recognizer and the model, in the order both are looked for.
std::expected<WhisperPaths, std::string> live_recognizer_files(framework::PathResolver const& paths)
{
    return WhisperPaths { TRY(whisper_stream_binary_path(paths)), TRY(whisper_stream_model_path(paths)) };
}

}

framework::CommandResult check_stream_available(framework::CommandArgs const& args)
{
    auto files = TRY(live_recognizer_files(args.app().paths()));
    return find_missing_file(files) == MissingRecognizerFile::None;
}

framework::CommandResult start_live_stream(framework::CommandArgs const& args)
{
    auto& app = args.app();
    auto locked = TRY(STREAM_STATE.lock());
    auto& state = *locked;
    if (state.running)
        return std::unexpected(std::string("Stream already running"));

    auto files = TRY(live_recognizer_files(app.paths()));
    switch (find_missing_file(files)) {
    case MissingRecognizerFile::Binary:
        return std::unexpected(fmt::format("Whisper stream binary not found at: {}", files.binary.string()));
    case MissingRecognizerFile::Model:
        return std::unexpected(fmt::format("Whisper model not found at: {}", files.model.string()));
    case MissingRecognizerFile::None:
        break;
    }

    std::vector<std::string> arguments { "-m", files.model.string() };
    arguments.insert(arguments.end(), std::begin(LIVE_ARGUMENTS), std::end(LIVE_ARGUMENTS));
    auto child = platform::StreamingChild::spawn(files.binary, arguments);
    if (!child) {
        auto message = fmt::format("Failed to start whisper-stream: {}", child.error());
        nlohmann::ordered_json payload;
        payload["message"] = message;
        app.emit("whisper-stream-error", payload);
        return std::unexpected(message);
    }
    auto pipe = child->release_stdout();
    if (!pipe.is_open()) {
        child->kill_and_wait();
        return std::unexpected(std::string("Failed to capture stdout"));
    }
    state.child = std::move(*child);
    state.accumulated.clear();
    state.running = true;
    auto const run = ++state.run;

    framework::join_ended(state.readers);
    // Room first: a failed push would drop the new handle, which would wait here, under the
    // lock, for a reader that needs the lock.
    state.readers.reserve(state.readers.size() + 1);
    state.readers.push_back(framework::JoinHandle<void>::spawn(
        [&app, pipe = std::move(pipe), run]() mutable { stream_reader_thread(app, std::move(pipe), run); }));
    return nullptr;
}

framework::CommandResult stop_live_stream(framework::CommandArgs const&)
{
    auto locked = TRY(STREAM_STATE.lock());
    auto& state = *locked;
    if (!state.running)
        return std::unexpected(std::string("No stream running"));
    // Cleared under the lock, so a reader that gets the lock afterwards leaves without merging its
    // line.
    state.running = false;
    if (auto child = std::exchange(state.child, std::nullopt))
        child->kill_and_wait();
    framework::join_ended(state.readers);
    // Replies with the transcript and leaves an empty one in the state.
    return std::exchange(state.accumulated, {});
}

bool live_stream_reader_ended_for_testing()
{
    auto state = STREAM_STATE.lock_ignoring_poison();
    return !state->readers.empty() && state->readers.back().has_ended();
}

void end_live_stream_for_testing()
{
    std::vector<framework::JoinHandle<void>> readers;
    {
        auto state = STREAM_STATE.lock_ignoring_poison();
        state->running = false;
        if (auto child = std::exchange(state->child, std::nullopt))
            child->kill_and_wait();
        state->accumulated.clear();
        readers = std::exchange(state->readers, {});
    }
    // Joined without the lock, which a reader takes for its last line.
    for (auto& reader : readers)
        (void)reader.join();
}

}
