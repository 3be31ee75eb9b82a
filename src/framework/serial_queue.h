#pragma once

#include "framework/runtime.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tovi::framework {

// Runs jobs one after another, in the order they were pushed, on the runtime's workers: at
// most one of its jobs runs at a time, and only while there are jobs. Jobs pushed before the
// queue is dropped still run.
class SerialQueue {
public:
    explicit SerialQueue(Runtime& runtime);

    void push(std::function<void()> job);

private:
    struct Jobs {
        std::mutex mutex;
        std::deque<std::function<void()>> waiting;
        bool running { false };
    };

    static void run_all(std::shared_ptr<Jobs> const& jobs);

    Runtime& m_runtime;
    // Shared with the task that runs the jobs, which may outlive the queue.
    std::shared_ptr<Jobs> m_jobs;
};

}
