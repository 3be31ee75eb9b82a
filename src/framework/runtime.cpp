#include "framework/runtime.h"

#include <atomic>
#include <chrono>

namespace tovi::framework {

namespace {
std::atomic<MainExecutor*> g_main_executor { nullptr };
constexpr auto BLOCKING_KEEP_ALIVE = std::chrono::seconds(10);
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
    static Runtime runtime(std::max(2u, std::thread::hardware_concurrency()));
    return runtime;
}

Runtime::Runtime(unsigned worker_count)
{
    for (unsigned i = 0; i < worker_count; ++i)
        m_workers.emplace_back([this] { worker_loop(); });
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
    // Blocking threads are detached; wait briefly for them to notice the stop.
    std::unique_lock lock(m_mutex);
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

void Runtime::worker_loop()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_work_ready.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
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

void Runtime::post_to_main(std::function<void()> job)
{
    if (auto* executor = main_executor())
        executor->post(std::move(job));
    else
        job();
}

void Runtime::set_main_executor(MainExecutor* executor) { g_main_executor.store(executor); }

MainExecutor* Runtime::main_executor() { return g_main_executor.load(); }

}
