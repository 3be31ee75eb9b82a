#pragma once

#include "framework/app.h"
#include "recording/capture.h"
#include "recording/worker.h"

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

using WorkerThread = framework::JoinHandle<std::vector<ChunkResult>>;
using ChunkerThread = framework::JoinHandle<void>;

// Members end in the reverse of their order, so a recording dropped while it runs ends as a
// stop would: the stop sender goes first, then the capture, the chunker and the worker are
// joined, each after the one that feeds it has ended.
struct ActiveRecording {
    std::string id;
    std::chrono::steady_clock::time_point started_at;
    WorkerThread worker_thread;
    // Goes on by itself after the stop, writing the last chunks; joined after the worker.
    ChunkerThread chunker_thread;
    framework::JoinHandle<void> capture_thread;
    StopChannel::Sender stop_tx;
    CancelFlag cancelled;
    // The window whose page started it: when that page dies, nothing is left to stop it.
    std::string window;
};

struct StoppedRecording {
    WorkerThread worker_thread;
    ChunkerThread chunker_thread;
    CancelFlag cancelled;

    bool has_ended() const { return worker_thread.has_ended() && chunker_thread.has_ended(); }
};

std::expected<void, std::string> start_recording(framework::AppHandle& app, std::string const& id,
                                                 std::string window = {});
std::expected<std::string, std::string> stop_recording();
std::expected<void, std::string> cancel_recording();
// Cancels the running recording as cancel_recording does, but only when the page of
// `window` started it; answers whether it did.
std::expected<bool, std::string> cancel_recording_of_window(std::string const& window);
std::expected<void, std::string> discard_recording(std::string const& id);
std::expected<TranscribeResult, std::string> transcribe_recording(std::string const& id);

std::expected<StoppedRecording, std::string> take_stopped_recording(std::string const& id);
// Lets the recording's threads run to their end, unobserved.
void release_stopped_recording(StoppedRecording recording);
StoppedRecording stop_and_join_capture(ActiveRecording recording);
void cancel_capture_task(ActiveRecording recording);

// For tests: waits for the threads of every recording let go (cancelled, discarded,
// replaced) to end, so that none outlives the test and its folders.
void join_released_recordings_for_testing();

}
