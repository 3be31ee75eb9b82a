#include "recording/recording_state.h"

#include "audio/recorder_folder.h"
#include "chunking/chunker.h"
#include "framework/log.h"
#include "framework/runtime.h"
#include "framework/try.h"
#include "platform/global.h"

#include <limits>
#include <map>
#include <utility>

namespace tovi {

namespace {

// Every chunk file is named after the id and must lie directly in the recorder folder. A
// NUL would end the name early: the chunk would lose its extension, and with it the safe
// delete and the clean-up, and two ids would share a file.
std::expected<void, std::string> check_recording_id_characters(std::string const& id)
{
    // The separators could lead the chunk path into another folder. On Windows a colon is special
    // as well, since it marks a drive or an alternate data stream.
    if (id.find_first_of("/\\:") != std::string::npos)
        return std::unexpected(fmt::format("Invalid recording id {}: it must not contain '/', '\\' or ':'", id));
    if (id.find('\0') != std::string::npos)
        return std::unexpected(fmt::format("Invalid recording id {}: it must not contain a NUL character", id));
    return {};
}

// A chunk name longer than the file system takes would make every chunk write fail, and the
// recording would transcribe to nothing as if it had been silent.
std::expected<void, std::string> check_recording_id_length(std::string const& id, std::size_t name_limit)
{
    // The largest chunk number gives the longest suffix, so an id that passes here fits for each
    // later chunk too. If the limit were 255 bytes and this suffix 30, ids of up to 225 bytes
    // would pass. A limit no larger than the suffix gives 0 rather than wrapping around, and then
    // only an empty id gets through.
    auto const longest_suffix = chunk_file_name("", std::numeric_limits<std::uint64_t>::max()).size();
    auto const longest_id = name_limit > longest_suffix ? name_limit - longest_suffix : 0;
    if (id.size() > longest_id)
        return std::unexpected(
            fmt::format("Invalid recording id {}: it must not be longer than {} bytes", id, longest_id));
    return {};
}

struct StoppedRecordings {
    // By id; the map exists from the first insert on.
    std::optional<std::map<std::string, StoppedRecording>> parked;
    // Recordings let go without a join (cancelled, discarded, or replaced under their id):
    // their threads run to their end, and each is joined once it has, whenever this record
    // is next changed.
    std::vector<StoppedRecording> released;
};

// A failure while one of these is held leaves it usable: its lock is never reported broken.
constinit platform::Global<std::optional<ActiveRecording>> ACTIVE_RECORDING;
constinit platform::Global<StoppedRecordings> STOPPED_RECORDINGS;

}

std::expected<void, std::string> start_recording(framework::AppHandle& app, std::string const& id, std::string window)
{
    if (auto checked = check_recording_id_characters(id); !checked)
        return checked;
    if (auto checked = check_recording_id_length(id, DEFAULT_FILE_NAME_LIMIT); !checked)
        return checked;

    auto active = ACTIVE_RECORDING.lock_ignoring_poison();
    if (active->has_value())
        return std::unexpected(std::string("Recording is already in progress."));

    auto whisper_paths = TRY(resolve_whisper_paths(app));
    auto folder = TRY(recorder_dir(app));
    if (auto checked = check_recording_id_length(id, file_name_limit(folder)); !checked)
        return checked;
    auto allowed = allowed_recorder_dirs(app);

    auto [sample_tx, sample_rx] = SampleChannel::create();
    auto microphone = TRY(start_microphone_thread(app.context().services.audio_host, std::move(sample_tx)));
    auto const sample_rate = microphone.sample_rate;

    // The record holds each thread from its start on: should a later thread fail to start,
    // its end stops and joins those already running.
    ActiveRecording recording { .id = id,
                                .capture_thread = std::move(microphone.capture_thread),
                                .stop_tx = std::move(microphone.stop_tx),
                                .cancelled = std::make_shared<std::atomic<bool>>(false),
                                .window = std::move(window) };
    auto [chunk_tx, chunk_rx] = ChunkChannel::create();
    recording.chunker_thread = ChunkerThread::spawn([sample_rx = std::move(sample_rx), chunk_tx = std::move(chunk_tx),
                                                     folder = std::move(folder), id, cancelled = recording.cancelled,
                                                     sample_rate]() mutable {
        chunker_loop(std::move(sample_rx), std::move(chunk_tx), std::move(folder), id, cancelled, sample_rate);
    });
    recording.worker_thread = WorkerThread::spawn([chunk_rx = std::move(chunk_rx), paths = std::move(whisper_paths),
                                                   allowed = std::move(allowed),
                                                   cancelled = recording.cancelled]() mutable {
        return transcribe_chunks_worker(std::move(chunk_rx), std::move(paths), std::move(allowed), cancelled);
    });

    framework::log_info(RECORDING_TARGET, "[recording] started {} at {} Hz", id, sample_rate);
    recording.started_at = std::chrono::steady_clock::now();
    active->emplace(std::move(recording));
    return {};
}

// Ends the capture only. The chunker and the worker keep running and go back to the caller, who
// must park or release them. A panic in the capture thread is logged and not returned, so chunks
// made before it can still be transcribed. This blocks until the capture thread is done, which is
// why callers run it through spawn_blocking.
StoppedRecording stop_and_join_capture(ActiveRecording recording)
{
    recording.stop_tx.send(StopMessage {});
    if (!recording.capture_thread.join())
        framework::log_error(RECORDING_TARGET, "[recording] capture thread panicked");
    return StoppedRecording { std::move(recording.worker_thread), std::move(recording.chunker_thread),
                              std::move(recording.cancelled) };
}

void cancel_capture_task(ActiveRecording recording)
{
    release_stopped_recording(stop_and_join_capture(std::move(recording)));
}

void release_stopped_recording(StoppedRecording recording)
{
    auto records = STOPPED_RECORDINGS.lock_ignoring_poison();
    framework::join_ended(records->released);
    records->released.push_back(std::move(recording));
}

std::expected<std::string, std::string> stop_recording()
{
    std::optional<ActiveRecording> taken;
    {
        auto active = ACTIVE_RECORDING.lock_ignoring_poison();
        // Swapping with an empty optional leaves the slot empty. Moving out of it would leave it
        // engaged with a moved-from recording, and the next start would be refused as already in
        // progress.
        taken.swap(*active);
    }
    if (!taken)
        return std::unexpected(std::string("No recording in progress."));

    auto id = taken->id;
    // The shared pointer keeps the lambda copyable whatever the recording itself allows. The id is
    // copied first, because the recording is moved from here on.
    auto shared = std::make_shared<ActiveRecording>(std::move(*taken));
    auto stopped = TRY(framework::Runtime::instance()
                           .spawn_blocking([shared] { return stop_and_join_capture(std::move(*shared)); })
                           .get());

    {
        auto records = STOPPED_RECORDINGS.lock_ignoring_poison();
        framework::join_ended(records->released);
        if (!records->parked)
            records->parked.emplace();
        // An entry already parked under this id is released unjoined and not cancelled: its
        // worker finishes unobserved.
        auto [entry, inserted] = records->parked->try_emplace(id, std::move(stopped));
        // try_emplace leaves its argument untouched when the key exists, so `stopped` is still
        // whole here and can take the place of the older entry.
        if (!inserted)
            records->released.push_back(std::exchange(entry->second, std::move(stopped)));
    }
    return id;
}

namespace {

std::expected<void, std::string> cancel_taken(std::optional<ActiveRecording> taken)
{
    if (!taken)
        return {};
    // Set before the capture stops, so the chunker sees it ahead of the end marker.
    taken->cancelled->exchange(true, std::memory_order_seq_cst);
    auto const elapsed = std::chrono::steady_clock::now() - taken->started_at;
    // Whole seconds and the rest are converted apart and then added: 2.5 s gives 2 and 500,000,000
    // ns, so 2 + 0.5.
    auto const whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    auto const nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed - whole);
    float const seconds = static_cast<float>(whole.count()) + static_cast<float>(nanos.count()) / 1'000'000'000.0f;
    framework::log_info(RECORDING_TARGET, "[recording] cancelled {} after {:.1f}s", taken->id, seconds);

    auto shared = std::make_shared<ActiveRecording>(std::move(*taken));
    TRY(framework::Runtime::instance().spawn_blocking([shared] { cancel_capture_task(std::move(*shared)); }).get());
    return {};
}

}

std::expected<void, std::string> cancel_recording()
{
    std::optional<ActiveRecording> taken;
    {
        auto active = ACTIVE_RECORDING.lock_ignoring_poison();
        taken.swap(*active);
    }
    return cancel_taken(std::move(taken));
}

std::expected<bool, std::string> cancel_recording_of_window(std::string const& window)
{
    std::optional<ActiveRecording> taken;
    {
        auto active = ACTIVE_RECORDING.lock_ignoring_poison();
        // The window is compared and the recording taken under one lock, so a recording that
        // another window starts in between can't be cancelled by mistake.
        if (active->has_value() && (**active).window == window)
            taken.swap(*active);
    }
    bool const had_one = taken.has_value();
    TRY(cancel_taken(std::move(taken)));
    return had_one;
}

// Removes the entry as it hands it over, so a stopped recording can be transcribed or discarded
// once; a second request for the same id gets the error. The caller then owns the threads and has
// to join or release them.
std::expected<StoppedRecording, std::string> take_stopped_recording(std::string const& id)
{
    auto records = STOPPED_RECORDINGS.lock_ignoring_poison();
    framework::join_ended(records->released);
    if (records->parked) {
        auto found = records->parked->find(id);
        if (found != records->parked->end()) {
            auto recording = std::move(found->second);
            records->parked->erase(found);
            return recording;
        }
    }
    return std::unexpected(fmt::format("No stopped recording {}", id));
}

std::expected<void, std::string> discard_recording(std::string const& id)
{
    auto recording = TRY(take_stopped_recording(id));
    // Set before the release, so the worker deletes the chunks it has yet to begin instead of
    // transcribing them. It reads the flag once per chunk, so a transcription already under way
    // still finishes.
    recording.cancelled->exchange(true, std::memory_order_seq_cst);
    release_stopped_recording(std::move(recording));
    return {};
}

// Waits for the worker to go through the remaining chunks, then merges its results. The entry is
// gone from the parked map from the first step on, so after an error the call can't be repeated
// for the same id.
std::expected<TranscribeResult, std::string> transcribe_recording(std::string const& id)
{
    auto recording = TRY(take_stopped_recording(id));

    auto stopped = std::make_shared<StoppedRecording>(std::move(recording));
    auto joined = TRY(framework::Runtime::instance()
                          .spawn_blocking([stopped] {
                              auto result = stopped->worker_thread.join();
                              // The worker ends after the chunker's last chunk, so this waits only when
                              // the worker failed early and the chunker is still writing its last chunks.
                              (void)stopped->chunker_thread.join();
                              return result;
                          })
                          .get());
    // TRY above handled a failure of the blocking task; what is left to check is the join of the
    // worker thread itself.
    if (!joined)
        return std::unexpected(std::string("Transcription worker panicked"));

    auto merged = TRY(merge_chunk_results(std::move(*joined)));
    if (merged.failed_chunks > 0)
        framework::log_warn(RECORDING_TARGET, "[recording] {} chunk(s) of {} failed to transcribe", merged.failed_chunks, id);
    return merged;
}

void join_released_recordings_for_testing()
{
    std::vector<StoppedRecording> released;
    {
        auto records = STOPPED_RECORDINGS.lock_ignoring_poison();
        released = std::exchange(records->released, {});
    }
    // Their ends join them, outside the lock.
}

}
