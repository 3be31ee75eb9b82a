#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace tovi::framework {

// Describes a blocking job that did not return normally, worded like the runtime's own
// join error ("task panicked" and its message).
std::string describe_job_failure(std::exception_ptr const& failure);

// A blocking job's result: get() waits for it, as a waiting worker (see Runtime::Waiting).
template<typename T>
class BlockingJob {
public:
    explicit BlockingJob(std::future<T> future)
        : m_future(std::move(future))
    {
    }
    T get();

private:
    std::future<T> m_future;
};

// The asynchronous runtime shared by every command: a pool of workers for command tasks and
// a growable pool for blocking jobs (the way onto the main thread is the application's:
// MainThread). The pool keeps as many workers free as it was made with: a worker that waits
// (for a blocking job, the main thread or a dialog) is stood in for by another while it
// waits, so that waiting commands never hold up the others.
class Runtime {
public:
    static Runtime& instance();

    // The runtime's size: the processors this process may run on, at least two.
    static unsigned default_worker_count();

    explicit Runtime(unsigned worker_count);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    void spawn(std::function<void()> task);

    // Held by a thread for as long as it waits on something outside its runtime: on a
    // worker, another stands in for it meanwhile; on any other thread (the main thread, a
    // blocking job) it does nothing.
    class Waiting {
    public:
        Waiting();
        ~Waiting();
        Waiting(Waiting const&) = delete;
        Waiting& operator=(Waiting const&) = delete;

    private:
        Runtime* m_runtime { nullptr };
        bool m_counted { false };
    };

    // Runs `job` on the blocking pool. The result holds the job's value, or the failure
    // text of describe_job_failure when the job threw.
    template<typename F>
    auto spawn_blocking(F job) -> BlockingJob<std::expected<std::invoke_result_t<F>, std::string>>
    {
        using R = std::invoke_result_t<F>;
        auto promise = std::make_shared<std::promise<std::expected<R, std::string>>>();
        auto future = promise->get_future();
        submit_blocking([promise, job = std::move(job)]() mutable {
            try {
                if constexpr (std::is_void_v<R>) {
                    job();
                    promise->set_value(std::expected<R, std::string> {});
                } else {
                    promise->set_value(std::expected<R, std::string>(job()));
                }
            } catch (...) {
                promise->set_value(std::unexpected(describe_job_failure(std::current_exception())));
            }
        });
        return BlockingJob<std::expected<R, std::string>>(std::move(future));
    }

    // Number of blocking-pool threads alive now (for leak tests).
    std::size_t blocking_thread_count() const;

    // Number of worker threads alive now, waiting ones included (for tests).
    std::size_t worker_thread_count() const;

private:
    void submit_blocking(std::function<void()> job);
    void worker_loop(bool stand_in);
    void blocking_loop();
    void begin_wait();
    void end_wait();
    // More workers are free than the runtime's size: a stand-in may go.
    bool has_surplus() const { return m_workers_alive - m_workers_waiting > m_worker_count; }

    mutable std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_workers;
    std::size_t m_worker_count;
    std::size_t m_workers_alive { 0 };
    std::size_t m_workers_waiting { 0 };
    // Workers started to stand in for waiting ones; detached, counted here.
    std::size_t m_stand_ins { 0 };
    std::condition_variable m_stand_in_gone;

    std::condition_variable m_blocking_ready;
    std::deque<std::function<void()>> m_blocking_jobs;
    std::size_t m_blocking_threads { 0 };
    std::size_t m_blocking_idle { 0 };
    bool m_stopping { false };
};

template<typename T>
T BlockingJob<T>::get()
{
    Runtime::Waiting waiting;
    return m_future.get();
}

}
