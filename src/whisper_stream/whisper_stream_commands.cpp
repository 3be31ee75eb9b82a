#include "whisper_stream/whisper_stream_commands.h"

#include "framework/try.h"
#include "whisper/whisper.h"
#include "whisper_stream/whisper_stream.h"

#include <fmt/format.h>

namespace tovi {

namespace {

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
    state.running = false;
    if (auto child = std::exchange(state.child, std::nullopt))
        child->kill_and_wait();
    framework::join_ended(state.readers);
    return std::exchange(state.accumulated, {});
}

}
