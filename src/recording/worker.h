/*
 * Defines the result types that pass from the transcription worker to the merge step and on to the
 * caller, and declares the functions that fill them.
 */
#pragma once

#include "chunking/chunker.h"
#include "whisper/whisper.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace tovi {

struct ChunkResult {
    std::uint64_t chunk_number { 0 };
    /* The chunk's text or its error; a failure is kept here so that the other chunks still count. */
    std::expected<std::string, std::string> text;
};

struct TranscribeResult {
    std::string text;
    std::uint64_t failed_chunks { 0 };
    bool operator==(TranscribeResult const&) const = default;
};

nlohmann::ordered_json to_json(TranscribeResult const& result);

std::expected<std::string, std::string> transcribe_and_cleanup_chunk(std::filesystem::path const& chunk,
                                                                     std::vector<std::filesystem::path> const& allowed,
                                                                     WhisperPaths const& paths);

std::vector<ChunkResult> transcribe_chunks_worker(ChunkChannel::Receiver chunks, WhisperPaths paths,
                                                  std::vector<std::filesystem::path> allowed, CancelFlag cancelled);

/* Fails only if there was an error and no chunk succeeded, and then returns the error of the
   lowest chunk number. An empty list gives an empty text and 0 failed chunks. */
std::expected<TranscribeResult, std::string> merge_chunk_results(std::vector<ChunkResult> results);

}
