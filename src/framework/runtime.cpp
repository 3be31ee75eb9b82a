#include "framework/runtime.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <sched.h>
#include <system_error>

namespace tovi::framework {

namespace {
constexpr auto BLOCKING_KEEP_ALIVE = std::chrono::seconds(10);
// The runtime whose worker the current thread is, and how deep in waits it is.
thread_local Runtime* t_worker_of = nullptr;
thread_local unsigned t_wait_depth = 0;
}

std::string describe_job_failure(std::exception_ptr const& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (std::exception const& error) {
        return std::string("task panicked with message \"") + error.what() + "\"";
    } catch (...) {
        return "task panicked";
    }
}

Runtime& Runtime::instance()
{
    static Runtime runtime(default_worker_count());
    return runtime;
}

unsigned Runtime::default_worker_count()
{
    // The processors this process may run on (its affinity, as taskset or a container sets
    // it), not every processor of the machine.
    unsigned count = 0;
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        count = unsigned(CPU_COUNT(&set));
    if (count == 0)
        count = std::thread::hardware_concurrency();
    return std::max(2u, count);
}

Runtime::Runtime(unsigned worker_count)
    : m_worker_count(worker_count)
{
    std::lock_guard lock(m_mutex);
    for (unsigned i = 0; i < worker_count; ++i) {
        m_workers.emplace_back([this] { worker_loop(false); });
        ++m_workers_alive;
    }
}

Runtime::~Runtime()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_work_ready.notify_all();
    m_blocking_ready.notify_all();
    for (auto& worker : m_workers)
        worker.join();
    // Stand-ins and blocking threads are detached; wait briefly for them to notice the stop.
    std::unique_lock lock(m_mutex);
    m_stand_in_gone.wait_for(lock, std::chrono::seconds(2), [this] { return m_stand_ins == 0; });
    m_blocking_ready.wait_for(lock, std::chrono::seconds(2), [this] { return m_blocking_threads == 0; });
}

void Runtime::spawn(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_work_ready.notify_one();
}

void Runtime::worker_loop(bool stand_in)
{
    t_worker_of = this;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_work_ready.wait(lock, [&] { return m_stopping || !m_tasks.empty() || (stand_in && has_surplus()); });
            // A stand-in goes once the worker it stood in for is back, or at the stop.
            if (stand_in && (has_surplus() || (m_stopping && m_tasks.empty()))) {
                --m_workers_alive;
                --m_stand_ins;
                m_stand_in_gone.notify_all();
                return;
            }
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // A task that throws ends only itself, never the worker.
        try {
            task();
        } catch (...) {
        }
    }
}

// Only the outermost wait of a worker counts: waits inside it change nothing.
Runtime::Waiting::Waiting()
{
    if (!t_worker_of)
        return;
    m_counted = true;
    if (t_wait_depth++ > 0)
        return;
    m_runtime = t_worker_of;
    m_runtime->begin_wait();
}

Runtime::Waiting::~Waiting()
{
    if (!m_counted)
        return;
    if (--t_wait_depth == 0 && m_runtime)
        m_runtime->end_wait();
}

void Runtime::begin_wait()
{
    std::lock_guard lock(m_mutex);
    ++m_workers_waiting;
    if (m_stopping || m_workers_alive - m_workers_waiting >= m_worker_count)
        return;
    try {
        std::thread([this] { worker_loop(true); }).detach();
    } catch (std::system_error const&) {
        // No thread to be had: the wait holds its worker, as it always did.
        return;
    }
    ++m_workers_alive;
    ++m_stand_ins;
}

void Runtime::end_wait()
{
    std::lock_guard lock(m_mutex);
    --m_workers_waiting;
    if (has_surplus())
        m_work_ready.notify_all();
}

std::size_t Runtime::worker_thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_workers_alive;
}

void Runtime::submit_blocking(std::function<void()> job)
{
    std::lock_guard lock(m_mutex);
    m_blocking_jobs.push_back(std::move(job));
    if (m_blocking_idle > 0) {
        m_blocking_ready.notify_one();
        return;
    }
    ++m_blocking_threads;
    std::thread([this] { blocking_loop(); }).detach();
}

void Runtime::blocking_loop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_blocking_jobs.empty()) {
            auto job = std::move(m_blocking_jobs.front());
            m_blocking_jobs.pop_front();
            lock.unlock();
            job();
            job = nullptr;
            lock.lock();
            continue;
        }
        if (m_stopping)
            break;
        ++m_blocking_idle;
        bool const woke = m_blocking_ready.wait_for(lock, BLOCKING_KEEP_ALIVE,
                                                    [this] { return m_stopping || !m_blocking_jobs.empty(); });
        --m_blocking_idle;
        if (!woke)
            break;
    }
    --m_blocking_threads;
    m_blocking_ready.notify_all();
}

std::size_t Runtime::blocking_thread_count() const
{
    std::lock_guard lock(m_mutex);
    return m_blocking_threads;
}

}
