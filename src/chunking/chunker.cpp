/*
 * Collects the samples of one recording, cuts them into chunks at quiet places, writes each chunk
 * as a numbered WAV file and sends a job for it. chunker_loop feeds blocks to a Chunker, which
 * searches its buffer from time to time and passes the piece before a cut to a callback. Both
 * kinds of search share search_range and choose_cut. Windows are counted from the start of the
 * buffer, so a removal at the front has to be reported through front_removed before the next
 * search.
 */
#include "chunking/chunker.h"

#include "audio/recorder_folder.h"
#include "audio/wav.h"
#include "framework/log.h"
#include "platform/file_system.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tovi {

namespace {

// Steps 7 to 10 of the search over the energies of windows u .. o-1 (`energies[0]` is
// window u); shared by both searches so that they cannot drift apart.
SilenceCut choose_cut(std::span<double const> energies, std::uint64_t first_window, std::uint64_t window, bool forced)
{
    // Needs at least CUT_BLOCK_WINDOWS energies; search_range turns shorter ranges away.
    double sum = 0.0;
    for (std::uint64_t k = 0; k < CUT_BLOCK_WINDOWS; ++k)
        sum += energies[k];
    double best = sum;
    std::uint64_t best_start = 0;
    for (std::uint64_t j = 1; j + CUT_BLOCK_WINDOWS <= energies.size(); ++j) {
        sum = sum + (energies[j + CUT_BLOCK_WINDOWS - 1] - energies[j - 1]);
        // Strictly smaller only, so among equal sums the earliest block stays.
        if (sum < best) {
            best = sum;
            best_start = j;
        }
    }
    double total = -0.0;
    for (double energy : energies)
        total += energy;
    double const mean = total / static_cast<double>(energies.size());
    double const block_mean = best / static_cast<double>(CUT_BLOCK_WINDOWS);
    // Energies are mean squares, so the absolute limit of 0.000004 is an RMS level of 0.002. A
    // forced search takes the quietest block however loud it is.
    bool const accepted = block_mean <= CUT_ABSOLUTE_THRESHOLD || forced || block_mean <= mean * CUT_RELATIVE_FACTOR;
    if (!accepted)
        return {};
    // Cuts at the start of the block's middle window. At 16000 Hz a window is 320 samples, so
    // first_window 1000 and best_start 10 give (1000 + 10 + 7) * 320 = 325440. Being a multiple of
    // the window, the position lets the incremental search keep its energies.
    return { true, (first_window + best_start + CUT_BLOCK_OFFSET_WINDOWS) * window };
}

double window_energy(float const* samples, std::uint64_t window)
{
    double sum = 0.0;
    for (std::uint64_t index = 0; index < window; ++index) {
        double const sample = samples[index];
        sum += sample * sample;
    }
    return sum / static_cast<double>(window);
}

struct SearchRange {
    bool search { false };
    SilenceCut early; // the answer when no energies are looked at
    std::uint64_t window { 0 };
    std::uint64_t first { 0 };
    std::uint64_t end { 0 };
    bool forced { false };
};

// Steps 1 to 5 of the search.
SearchRange search_range(std::uint64_t length, std::uint32_t sample_rate, ChunkingParams const& params)
{
    SearchRange range;
    range.window = cut_window_length(sample_rate);
    // Rates below 50 Hz give a window of 0, which would divide by zero below; no cut is found for
    // them.
    if (range.window == 0)
        return range;
    if (length < seconds_to_samples(params.min_buffer_secs, sample_rate))
        return range;
    auto const max = seconds_to_samples(params.max_chunk_secs, sample_rate);
    range.forced = length >= max;
    // The division leaves out a partial window at the end. At 16000 Hz a buffer of 30 s gives
    // windows 1000 to 1499, and from 45 s on the end stays at 2250.
    range.end = std::min(length, max) / range.window;
    range.first = seconds_to_samples(params.search_start_secs, sample_rate) / range.window;
    if (range.end < range.first + CUT_BLOCK_WINDOWS) {
        range.early = { range.forced, max };
        return range;
    }
    range.search = true;
    return range;
}

}

std::uint64_t seconds_to_samples(float seconds, std::uint32_t sample_rate)
{
    float const product = seconds * static_cast<float>(sample_rate);
    // Written as a negation so that NaN gives 0 too; converting NaN, or a product of 2^64 or more,
    // to an integer would be undefined.
    if (!(product > 0.0f))
        return 0;
    if (product >= 18446744073709551616.0f)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(product);
}

std::uint32_t cut_window_length(std::uint32_t sample_rate) { return sample_rate * CUT_WINDOW_MS / 1000; }

std::vector<double> frame_energies(std::span<float const> buffer, std::uint64_t window, std::uint64_t first_window,
                                   std::uint64_t end_window)
{
    std::vector<double> energies;
    energies.reserve(end_window > first_window ? end_window - first_window : 0);
    for (auto k = first_window; k < end_window; ++k)
        energies.push_back(window_energy(buffer.data() + k * window, window));
    return energies;
}

SilenceCut find_silence_cut(std::span<float const> buffer, std::uint32_t sample_rate, ChunkingParams const& params)
{
    auto const range = search_range(buffer.size(), sample_rate, params);
    if (!range.search)
        return range.early;
    auto const energies = frame_energies(buffer, range.window, range.first, range.end);
    return choose_cut(energies, range.first, range.window, range.forced);
}

IncrementalSilenceSearch::IncrementalSilenceSearch(std::uint32_t sample_rate, ChunkingParams params)
    : m_sample_rate(sample_rate)
    , m_params(params)
    , m_window(cut_window_length(sample_rate))
{
}

SilenceCut IncrementalSilenceSearch::find(std::span<float const> buffer)
{
    auto const range = search_range(buffer.size(), m_sample_rate, m_params);
    if (!range.search)
        return range.early;
    // Kept energies are usable if they start at or before the range and reach it without a gap;
    // otherwise they are computed afresh from its start. Ending exactly at range.first is enough,
    // as the loop below appends from there.
    if (m_energies.empty() || m_first_window > range.first || m_first_window + m_energies.size() < range.first) {
        m_energies.clear();
        m_first_window = range.first;
    }
    for (auto k = m_first_window + m_energies.size(); k < range.end; ++k)
        m_energies.push_back(window_energy(buffer.data() + k * range.window, range.window));
    auto const offset = range.first - m_first_window;
    std::span<double const> energies(m_energies.data() + offset, range.end - range.first);
    return choose_cut(energies, range.first, range.window, range.forced);
}

void IncrementalSilenceSearch::front_removed(std::uint64_t samples)
{
    // A cut off the window grid changes the samples each window holds. At 11025 Hz the window is
    // 220 samples and the 45 s limit 496125, which is no multiple of it. find sets m_first_window
    // again once the list is empty.
    if (m_window == 0 || samples % m_window != 0) {
        m_energies.clear();
        return;
    }
    auto const shift = samples / m_window;
    if (shift <= m_first_window) {
        m_first_window -= shift;
        return;
    }
    // With energies kept from window 1000 on, removing 1017 windows drops the first 17, and old
    // window 1017 becomes window 0.
    auto const dropped = std::min<std::uint64_t>(shift - m_first_window, m_energies.size());
    m_energies.erase(m_energies.begin(), m_energies.begin() + static_cast<std::ptrdiff_t>(dropped));
    m_first_window = 0;
}

Chunker::Chunker(std::uint32_t sample_rate, WriteChunk write_chunk, CutSearch search)
    : m_sample_rate(sample_rate)
    , m_write_chunk(std::move(write_chunk))
    , m_search_kind(search)
    , m_incremental(sample_rate)
{
}

SilenceCut Chunker::search()
{
    if (m_search_kind == CutSearch::Plain)
        return find_silence_cut(m_buffer, m_sample_rate, CHUNKING_PARAMS);
    return m_incremental.find(m_buffer);
}

void Chunker::cut(std::uint64_t samples)
{
    // The callback gets a view into m_buffer that the erase below invalidates, so it must be done
    // with the samples when it returns.
    m_write_chunk(std::span<float const>(m_buffer.data(), samples));
    m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(samples));
    m_incremental.front_removed(samples);
}

void Chunker::push(std::span<float const> block)
{
    m_buffer.insert(m_buffer.end(), block.begin(), block.end());
    m_samples_since_search += block.size();
    if (m_samples_since_search < m_sample_rate)
        return;
    // Reached once a second of new samples has come in, not for each block. One long block can
    // hold several cuts, so the search repeats until it finds none.
    for (auto found = search(); found.found; found = search())
        cut(found.position);
    m_samples_since_search = 0;
}

void Chunker::finish()
{
    auto const max = seconds_to_samples(CHUNKING_PARAMS.max_chunk_secs, m_sample_rate);
    // A rate of 0 would give 0-sample pieces forever; its audio is written as one chunk.
    while (max > 0 && m_buffer.size() > max) {
        auto const found = search();
        // The buffer is longer than the maximum here, so the search is forced and finds a cut;
        // `max` serves rates too low for a window.
        cut(found.found ? found.position : max);
    }
    if (!m_buffer.empty())
        cut(m_buffer.size());
}

std::string chunk_file_name(std::string const& recording_id, std::uint64_t chunk_number)
{
    return fmt::format("{}-{:04}.wav", recording_id, chunk_number);
}

void chunker_loop(SampleChannel::Receiver samples, ChunkChannel::Sender chunks, std::filesystem::path recorder_folder,
                  std::string recording_id, CancelFlag cancelled, std::uint32_t sample_rate)
{
    std::uint64_t next_chunk_number = 0;
    auto write_chunk = [&](std::span<float const> chunk) {
        // After a cancel no number is taken and no file written, though the Chunker still empties
        // its buffer.
        if (cancelled->load(std::memory_order_relaxed))
            return;
        // Taken before the write, so a failed write leaves a gap in the numbers and sends no job.
        auto const number = next_chunk_number++;
        auto path = recorder_folder / chunk_file_name(recording_id, number);
        auto written = platform::write_file(path, encode_wav(chunk, sample_rate));
        if (!written) {
            framework::log_error(RECORDING_TARGET, "[recording] cannot write chunk {}: {}", number, written.error());
            return;
        }
        // A closed channel means the worker is gone; the file waits for the start-up clean-up.
        chunks.send(ChunkJob { number, std::move(path) });
    };

    Chunker chunker(sample_rate, write_chunk);
    while (auto message = samples.recv()) {
        auto* block = std::get_if<SampleBlock>(&*message);
        if (!block)
            break;
        chunker.push(*block);
    }
    chunker.finish();

    if (cancelled->load(std::memory_order_relaxed))
        framework::log_info(RECORDING_TARGET, "[recording] {} cancelled; dropped {} chunk(s)", recording_id, next_chunk_number);
    else
        framework::log_info(RECORDING_TARGET, "[recording] {} cut into {} chunk(s)", recording_id, next_chunk_number);
}

}
