#include "whisper/whisper.h"

#include "framework/log.h"
#include "framework/text.h"
#include "platform/child_process.h"

#include <system_error>

namespace tovi {

namespace fs = std::filesystem;

namespace {

std::expected<fs::path, std::string> whisper_dir(framework::AppHandle& app)
{
    auto resources = app.paths().resource_dir();
    if (!resources)
        return std::unexpected(resources.error());
    return *resources / "resources" / "whisper";
}

bool path_exists(fs::path const& path)
{
    std::error_code error;
    auto const status = fs::status(path, error);
    return !error && status.type() != fs::file_type::not_found;
}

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

std::expected<fs::path, std::string> whisper_binary_path(framework::AppHandle& app)
{
    auto dir = whisper_dir(app);
    if (!dir)
        return dir;
    return *dir / "bin" / "linux-x64" / "whisper-cli";
}

std::expected<fs::path, std::string> whisper_model_path(framework::AppHandle& app)
{
    auto dir = whisper_dir(app);
    if (!dir)
        return dir;
    return *dir / "models" / "ggml-tiny.en-q5_0.bin";
}

std::expected<WhisperPaths, std::string> resolve_whisper_paths(framework::AppHandle& app)
{
    auto binary = whisper_binary_path(app);
    if (!binary)
        return std::unexpected(binary.error());
    auto model = whisper_model_path(app);
    if (!model)
        return std::unexpected(model.error());
    if (!path_exists(*binary)) {
        framework::log_error(WHISPER_TARGET, "[whisper] Binary not found: {}", binary->string());
        return std::unexpected(fmt::format("Whisper binary not found at: {}", binary->string()));
    }
    if (!path_exists(*model)) {
        framework::log_error(WHISPER_TARGET, "[whisper] Model not found: {}", model->string());
        return std::unexpected(fmt::format("Whisper model not found at: {}", model->string()));
    }
    return WhisperPaths { std::move(*binary), std::move(*model) };
}

std::string decode_utf8_lossy(std::string_view bytes)
{
    if (framework::text::is_valid_utf8(bytes))
        return std::string(bytes);
    // Each maximal invalid stretch (a bad byte, or the valid start of a sequence cut short)
    // becomes one U+FFFD, as the usual lossy decoders do.
    std::string out;
    out.reserve(bytes.size() + 8);
    std::size_t index = 0;
    auto byte_at = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    while (index < bytes.size()) {
        unsigned char const lead = byte_at(index);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++index;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            length = 2;
        else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        std::size_t taken = 1;
        while (length && taken < length && index + taken < bytes.size()) {
            unsigned char const next = byte_at(index + taken);
            if (next < (taken == 1 ? low : 0x80) || next > (taken == 1 ? high : 0xBF))
                break;
            ++taken;
        }
        if (length && taken == length)
            out.append(bytes.substr(index, length));
        else
            out.append("\xEF\xBF\xBD");
        index += taken;
    }
    return out;
}

std::size_t count_code_points(std::string_view text)
{
    std::size_t count = 0;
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
        if (close == std::string_view::npos)
            break;
        out.append(text.substr(0, open));
        auto const inner = text.substr(open + 1, close - open - 1);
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
    auto output = platform::run_and_capture(paths.binary, { "-m", paths.model.string(), "-f", wav.string(), "-bs", "1",
                                                            "-bo", "1", "-nf", "-l", "en", "-nt" });
    if (!output) {
        framework::log_error(WHISPER_TARGET, "[whisper] Failed to run: {}", output.error());
        return std::unexpected(fmt::format("Failed to run whisper: {}", output.error()));
    }
    if (!output->status.success()) {
        auto const error = decode_utf8_lossy(output->standard_error);
        framework::log_error(WHISPER_TARGET, "[whisper] Transcription failed: {}", error);
        return std::unexpected(fmt::format("Whisper transcription failed: {}", error));
    }
    auto const cleaned = remove_tags(decode_utf8_lossy(output->standard_output));
    auto text = framework::text::join_words(framework::text::split_words(cleaned));
    framework::log_info(WHISPER_TARGET, "[whisper] Transcribed {} chars", count_code_points(text));
    return text;
}

}
