#pragma once

#include "framework/runtime.h"

#include <functional>
#include <future>
#include <memory>
#include <type_traits>

namespace tovi::framework {

// The thread that owns the windows (the GTK main loop), and the one way onto it. A worker
// may wait on the main thread; the main thread never waits on a worker.
class MainThread {
public:
    virtual ~MainThread() = default;

    // Queues `job` to run on the main thread after every job queued before it, and returns
    // without waiting. Called on the main thread too it only queues, so the job runs once
    // the current one has returned.
    virtual void dispatch(std::function<void()> job) = 0;
    // Whether the calling thread is the main thread.
    virtual bool is_current() const = 0;

    // Runs `job` on the main thread and answers its result. Called on the main thread it
    // runs at once; from any other thread the job is dispatched while the caller waits, as a
    // waiting worker (see Runtime::Waiting).
    template<typename F>
    auto run(F job) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (is_current())
            return job();
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(job));
        auto result = task->get_future();
        dispatch([task] { (*task)(); });
        Runtime::Waiting waiting;
        return result.get();
    }
};

}
