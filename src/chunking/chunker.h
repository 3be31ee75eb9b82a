#pragma once

#include "framework/channel.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace tovi {

inline constexpr char const* RECORDING_TARGET = "tovi_desktop_lib::recording";

// A block of mono samples from the capture, or the end marker that follows the last one.
struct SampleEnd { };
using SampleBlock = std::vector<float>;
using SampleMessage = std::variant<SampleBlock, SampleEnd>;
using SampleChannel = framework::Channel<SampleMessage>;

struct ChunkJob {
    std::uint64_t chunk_number { 0 };
    std::filesystem::path path;
};
using ChunkChannel = framework::Channel<ChunkJob>;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct ChunkingParams {
    float min_buffer_secs { 30.0f };
    float search_start_secs { 20.0f };
    float max_chunk_secs { 45.0f };
};
inline constexpr ChunkingParams CHUNKING_PARAMS {};

inline constexpr std::uint32_t CUT_WINDOW_MS = 20;
inline constexpr std::uint64_t CUT_BLOCK_WINDOWS = 15;
inline constexpr std::uint64_t CUT_BLOCK_OFFSET_WINDOWS = 7;
inline constexpr double CUT_ABSOLUTE_THRESHOLD = 0.000004;
inline constexpr double CUT_RELATIVE_FACTOR = 0.04;

struct SilenceCut {
    bool found { false };
    std::uint64_t position { 0 };
    bool operator==(SilenceCut const&) const = default;
};

// Seconds as a sample count: the float product truncated, saturating at both ends.
std::uint64_t seconds_to_samples(float seconds, std::uint32_t sample_rate);
std::uint32_t cut_window_length(std::uint32_t sample_rate);

std::vector<double> frame_energies(std::span<float const> buffer, std::uint64_t window_length,
                                   std::uint64_t first_window, std::uint64_t end_window);

SilenceCut find_silence_cut(std::span<float const> buffer, std::uint32_t sample_rate, ChunkingParams const& params);

// The same search with the energies of whole windows kept between passes. Cuts at a
// multiple of the window length keep the window grid, so a kept energy is the very value a
// fresh computation would give; any other change of the buffer start forgets them.
class IncrementalSilenceSearch {
public:
    explicit IncrementalSilenceSearch(std::uint32_t sample_rate, ChunkingParams params = CHUNKING_PARAMS);
    SilenceCut find(std::span<float const> buffer);
    void front_removed(std::uint64_t samples);

private:
    std::uint32_t m_sample_rate;
    ChunkingParams m_params;
    std::uint64_t m_window { 0 };
    // m_energies[i] is the energy of window m_first_window + i of the current buffer.
    std::vector<double> m_energies;
    std::uint64_t m_first_window { 0 };
};

enum class CutSearch { Incremental, Plain };

// The cutting rules of one recording, without the files: blocks go in, chunk lengths come
// out through `write_chunk`, which is called with the samples to write.
class Chunker {
public:
    using WriteChunk = std::function<void(std::span<float const>)>;

    Chunker(std::uint32_t sample_rate, WriteChunk write_chunk, CutSearch search = CutSearch::Incremental);

    void push(std::span<float const> block);
    // The end flush: what is buffered becomes the last chunks.
    void finish();

private:
    SilenceCut search();
    void cut(std::uint64_t samples);

    std::uint32_t m_sample_rate;
    WriteChunk m_write_chunk;
    CutSearch m_search_kind;
    IncrementalSilenceSearch m_incremental;
    std::vector<float> m_buffer;
    std::uint64_t m_samples_since_search { 0 };
};

// "{id}-{number:04}.wav"
std::string chunk_file_name(std::string const& recording_id, std::uint64_t chunk_number);

void chunker_loop(SampleChannel::Receiver samples, ChunkChannel::Sender chunks, std::filesystem::path recorder_folder,
                  std::string recording_id, CancelFlag cancelled, std::uint32_t sample_rate);

}
