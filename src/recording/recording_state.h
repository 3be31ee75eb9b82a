#pragma once

#include "framework/app.h"
#include "platform/global.h"
#include "recording/capture.h"
#include "recording/worker.h"

#include <chrono>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tovi {

using WorkerThread = JoinHandle<std::vector<ChunkResult>>;

struct ActiveRecording {
    StopChannel::Sender stop_tx;
    std::string id;
    std::chrono::steady_clock::time_point started_at;
    JoinHandle<void> capture_thread;
    WorkerThread worker_thread;
    CancelFlag cancelled;
    // The window whose page started it: when that page dies, nothing is left to stop it.
    std::string window;
};

struct StoppedRecording {
    WorkerThread worker_thread;
    CancelFlag cancelled;
};

using StoppedRecordings = std::optional<std::map<std::string, StoppedRecording>>;

// A failure while one of these is held leaves it usable: its lock is never reported broken.
extern platform::Global<std::optional<ActiveRecording>> ACTIVE_RECORDING;
extern platform::Global<StoppedRecordings> STOPPED_RECORDINGS;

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
StoppedRecording stop_and_join_capture(ActiveRecording recording);
void cancel_capture_task(ActiveRecording recording);

}
