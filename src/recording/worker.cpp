/*
 * Turns the chunk files of a recording into one text. The worker loop takes jobs from the chunk
 * channel one at a time, transcribes each file, deletes it and collects the outcomes, which it
 * returns when the channel ends. merge_chunk_results then puts them in order and joins their
 * words, so a failed chunk costs only its own part of the text.
 */
#include "recording/worker.h"

#include "audio/recorder_folder.h"
#include "framework/log.h"
#include "framework/text.h"

#include <algorithm>

namespace tovi {

nlohmann::ordered_json to_json(TranscribeResult const& result)
{
    nlohmann::ordered_json json;
    json["text"] = result.text;
    json["failed_chunks"] = result.failed_chunks;
    return json;
}

std::expected<std::string, std::string> transcribe_and_cleanup_chunk(std::filesystem::path const& chunk,
                                                                     std::vector<std::filesystem::path> const& allowed,
                                                                     WhisperPaths const& paths)
{
    auto text = whisper_transcribe(paths, chunk);
    // The file is deleted whether or not its transcription succeeded, and a failed delete is only
    // logged: the result stays that of the transcription.
    auto deleted = safe_delete_recording(path_display_text(chunk), allowed);
    if (!deleted)
        framework::log_warn(AUDIO_TARGET, "[audio] Cleanup failed: {}", deleted.error());
    return text;
}

std::vector<ChunkResult> transcribe_chunks_worker(ChunkChannel::Receiver chunks, WhisperPaths paths,
                                                  std::vector<std::filesystem::path> allowed, CancelFlag cancelled)
{
    std::vector<ChunkResult> results;
    while (auto job = chunks.recv()) {
        auto const path_text = path_display_text(job->path);
        // Checked once per chunk, so a transcription already under way finishes first. After a
        // cancel the loop keeps draining the channel, because each remaining file still has to be
        // deleted.
        if (cancelled->load(std::memory_order_relaxed)) {
            auto deleted = safe_delete_recording(path_text, allowed);
            if (!deleted)
                framework::log_warn(RECORDING_TARGET, "[audio] Cleanup failed: {}", deleted.error());
            continue;
        }
        auto text = transcribe_and_cleanup_chunk(path_text, allowed, paths);
        if (!text)
            framework::log_error(RECORDING_TARGET, "[recording] chunk {} failed: {}", job->chunk_number, text.error());
        // Failures are kept too, for merge_chunk_results to count.
        results.push_back(ChunkResult { job->chunk_number, std::move(text) });
    }
    return results;
}

std::expected<TranscribeResult, std::string> merge_chunk_results(std::vector<ChunkResult> results)
{
    // Sorting first also makes first_error that of the lowest-numbered failed chunk.
    std::sort(results.begin(), results.end(),
              [](ChunkResult const& a, ChunkResult const& b) { return a.chunk_number < b.chunk_number; });
    // These views point into the texts held by `results`, which must stay unchanged until the
    // words are joined.
    std::vector<std::string_view> words;
    std::uint64_t failed = 0;
    std::string const* first_error = nullptr;
    bool any_success = false;
    for (auto const& result : results) {
        if (!result.text) {
            if (!first_error)
                first_error = &result.text.error();
            ++failed;
            continue;
        }
        any_success = true;
        for (auto word : framework::text::split_words(*result.text))
            words.push_back(word);
    }
    // An error only when every chunk failed. If chunk 2 of 3 fails, the text is that of 1 and 3
    // with a failed count of 1; no chunks at all give a result with no words and a count of 0.
    if (!any_success && first_error)
        return std::unexpected(*first_error);
    return TranscribeResult { framework::text::join_words(words), failed };
}

}
