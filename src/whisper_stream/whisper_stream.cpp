/*
 * Turns the live recognizer's raw lines into running text through stateless string helpers; the
 * caller holds the accumulated text and passes it back in with each new piece.
 */
#include "whisper_stream/whisper_stream.h"

#include "framework/text.h"
#include "whisper/whisper.h"

#include <algorithm>
#include <array>
#include <regex>

namespace tovi {

std::expected<std::filesystem::path, std::string> whisper_stream_binary_path(framework::PathResolver const& paths)
{
    return recognizer_binary_path(paths, LIVE_RECOGNIZER_NAME);
}

std::expected<std::filesystem::path, std::string> whisper_stream_model_path(framework::PathResolver const& paths)
{
    return recognizer_model_path(paths);
}

namespace {

std::regex const& ansi_escape_regex()
{
    // Built once, on the first call, and then shared, since compiling a regex for every line would
    // be costly. It matches sequences such as ESC "[2K".
    static std::regex const EXPRESSION("\x1b\\[[0-9;]*[a-zA-Z]");
    return EXPRESSION;
}

constexpr std::array NOISE_MARKERS = { "[BLANK_AUDIO]", "(keyboard clicking)", "(mouse clicking)", "(silence)",
                                       "(music)" };

constexpr std::size_t LONGEST_OVERLAP = 50;

}

std::string strip_ansi(std::string_view line)
{
    return std::regex_replace(std::string(line), ansi_escape_regex(), "");
}

std::string clean_stream_text(std::string_view input)
{
    std::string text(input);
    for (std::string_view marker : NOISE_MARKERS) {
        // Searching resumes where the marker was cut out, so repeats are removed too. Matching is
        // exact, including case.
        for (auto found = text.find(marker); found != std::string::npos; found = text.find(marker, found))
            text.erase(found, marker.size());
    }
    return std::string(framework::text::trim(text));
}

std::string merge_stream_text(std::string_view accumulated, std::string_view addition)
{
    if (addition.empty())
        return std::string(accumulated);
    // A piece that repeats the end of the text adds nothing, and the first piece gets no leading
    // space.
    if (accumulated.empty() || accumulated.ends_with(addition))
        return std::string(accumulated.empty() ? addition : accumulated);
    // The longest overlap wins: "the quick brown" and "brown fox" match at k = 5, giving "the
    // quick brown fox". Lengths are in bytes.
    for (std::size_t k = std::min(LONGEST_OVERLAP, addition.size()); k >= 1; --k) {
        // Only overlaps that end on a character boundary of the new text are tried.
        if (!framework::text::is_char_boundary(addition, k))
            continue;
        if (accumulated.size() >= k && accumulated.ends_with(addition.substr(0, k)))
            return std::string(accumulated) + std::string(addition.substr(k));
    }
    return std::string(accumulated) + " " + std::string(addition);
}

std::string latest_words(std::string_view text, std::size_t count)
{
    auto words = framework::text::split_words(text);
    // The size check keeps the subtraction from reaching before the first word.
    if (words.size() > count)
        words.erase(words.begin(), words.end() - static_cast<std::ptrdiff_t>(count));
    return framework::text::join_words(words);
}

}
