/*
 * Locates the recognizer programs and their shared model under the application's resources, checks
 * that they are there, and runs the batch recognizer on a recording. Path lookups pass failures on
 * as error strings and do not touch the files themselves; resolve_whisper_paths adds that check. A
 * transcription takes the resolved pair, runs the child process, then decodes its output, removes
 * tags and collapses white space, in that order. No state is kept between calls.
 */
#include "whisper/whisper.h"

#include "framework/log.h"
#include "framework/text.h"
#include "framework/try.h"
#include "platform/child_process.h"

#include <system_error>

namespace tovi {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> whisper_dir(framework::PathResolver const& paths)
{
    auto resources = TRY(paths.resource_dir());
    return resources / "resources" / "whisper";
}

// Expects the text between the brackets, without them. "BLANK_AUDIO" passes, while "Music" fails
// at its first lower-case letter. Empty or all-space text fails too, because no other character
// was seen.
bool is_tag_text(std::string_view inner)
{
    bool has_letter = false;
    for (char c : inner) {
        if (c == ' ')
            continue;
        if (!((c >= 'A' && c <= 'Z') || c == '_'))
            return false;
        has_letter = true;
    }
    return has_letter;
}

}

std::expected<fs::path, std::string> recognizer_binary_path(framework::PathResolver const& paths,
                                                            std::string_view recognizer)
{
    auto dir = whisper_dir(paths);
    if (!dir)
        return dir;
    return *dir / "bin" / RECOGNIZER_PLATFORM_FOLDER / recognizer;
}

std::expected<fs::path, std::string> recognizer_model_path(framework::PathResolver const& paths)
{
    auto dir = whisper_dir(paths);
    if (!dir)
        return dir;
    return *dir / "models" / (std::string(WHISPER_MODEL_NAME) + ".bin");
}

std::expected<fs::path, std::string> whisper_binary_path(framework::AppHandle& app)
{
    return recognizer_binary_path(app.paths(), BATCH_RECOGNIZER_NAME);
}

std::expected<fs::path, std::string> whisper_model_path(framework::AppHandle& app)
{
    return recognizer_model_path(app.paths());
}

bool path_exists(fs::path const& path)
{
    // The error_code overload keeps an unreadable path from throwing, so it simply yields false.
    std::error_code error;
    auto const status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

MissingRecognizerFile find_missing_file(WhisperPaths const& paths)
{
    if (!path_exists(paths.binary))
        return MissingRecognizerFile::Binary;
    if (!path_exists(paths.model))
        return MissingRecognizerFile::Model;
    return MissingRecognizerFile::None;
}

std::expected<WhisperPaths, std::string> resolve_whisper_paths(framework::AppHandle& app)
{
    // Braced initialisers run left to right, so a failed binary lookup returns before the model is
    // looked up.
    WhisperPaths paths { TRY(whisper_binary_path(app)), TRY(whisper_model_path(app)) };
    switch (find_missing_file(paths)) {
    case MissingRecognizerFile::Binary:
        framework::log_error(WHISPER_TARGET, "[whisper] Binary not found: {}", paths.binary.string());
        return std::unexpected(fmt::format("Whisper binary not found at: {}", paths.binary.string()));
    case MissingRecognizerFile::Model:
        framework::log_error(WHISPER_TARGET, "[whisper] Model not found: {}", paths.model.string());
        return std::unexpected(fmt::format("Whisper model not found at: {}", paths.model.string()));
    case MissingRecognizerFile::None:
        break;
    }
    return paths;
}


std::size_t count_code_points(std::string_view text)
{
    std::size_t count = 0;
    // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so "é" (C3 A9) adds one,
    // not two. The text must be valid UTF-8 for the count to be right.
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::string remove_tags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    while (true) {
        auto const open = text.find('[');
        if (open == std::string_view::npos)
            break;
        auto const close = text.find(']', open + 1);
        // An opening bracket that is never closed ends the scan, and the rest of the text is kept
        // as it is.
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(0, open));
        auto const inner = text.substr(open + 1, close - open - 1);
        // For "a [NOISE] b [x1]" the first pair is dropped and the second copied back with its
        // brackets, giving "a  b [x1]". The doubled space is left for the caller to collapse.
        if (!is_tag_text(inner))
            out.append(text.substr(open, close - open + 1));
        text.remove_prefix(close + 1);
    }
    out.append(text);
    return out;
}

std::expected<std::string, std::string> whisper_transcribe(WhisperPaths const& paths, fs::path const& wav)
{
    framework::log_debug(WHISPER_TARGET, "[whisper] transcribe: {}", wav.string());
    // The arguments go as separate strings, so spaces in a path need no quoting. "-nt" turns time
    // stamps off; remove_tags would keep them, since digits are not tag text.
    auto output = platform::run_and_capture(paths.binary, { "-m", paths.model.string(), "-f", wav.string(), "-bs", "1",
                                                            "-bo", "1", "-nf", "-l", "en", "-nt" });
    if (!output) {
        framework::log_error(WHISPER_TARGET, "[whisper] Failed to run: {}", output.error());
        return std::unexpected(fmt::format("Failed to run whisper: {}", output.error()));
    }
    if (!output->status.success()) {
        auto const error = framework::text::decode_lossy(output->standard_error);
        framework::log_error(WHISPER_TARGET, "[whisper] Transcription failed: {}", error);
        return std::unexpected(fmt::format("Whisper transcription failed: {}", error));
    }
    auto const cleaned = remove_tags(framework::text::decode_lossy(output->standard_output));
    // Runs after the tags are gone, so the gaps they leave collapse as well. Output made only of
    // tags becomes an empty string, which is returned as a success.
    auto text = framework::text::join_words(framework::text::split_words(cleaned));
    framework::log_info(WHISPER_TARGET, "[whisper] Transcribed {} chars", count_code_points(text));
    return text;
}

}
