/*
 * A push leaves its job for the run under way or starts one runtime task that empties the list;
 * the running flag, read under the mutex, decides which.
 */
#include "framework/serial_queue.h"

namespace tovi::framework {

SerialQueue::SerialQueue(Runtime& runtime)
    : m_runtime(runtime)
    , m_jobs(std::make_shared<Jobs>())
{
}

void SerialQueue::push(std::function<void()> job)
{
    {
        std::lock_guard lock(m_jobs->mutex);
        m_jobs->waiting.push_back(std::move(job));
        if (m_jobs->running)
            return;
        m_jobs->running = true;
    }
    m_runtime.spawn([jobs = m_jobs] { run_all(jobs); });
}

void SerialQueue::run_all(std::shared_ptr<Jobs> const& jobs)
{
    for (;;) {
        std::function<void()> job;
        {
            std::lock_guard lock(jobs->mutex);
            if (jobs->waiting.empty()) {
                // Cleared under the lock that saw the list empty, so a later push finds it false
                // and starts a new task.
                jobs->running = false;
                return;
            }
            job = std::move(jobs->waiting.front());
            jobs->waiting.pop_front();
        }
        // A job that throws ends only itself, as a task of the runtime does.
        try {
            job();
        } catch (...) {
        }
    }
}

}
