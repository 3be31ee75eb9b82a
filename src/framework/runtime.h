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

// Runs a function on the thread that owns the windows (the GTK main loop). Installed by
// the application; tests install their own.
class MainExecutor {
public:
    virtual ~MainExecutor() = default;
    virtual void post(std::function<void()> job) = 0;
    virtual bool is_main_thread() const = 0;
};

// Describes a blocking job that did not return normally, worded like the runtime's own
// join error ("task panicked" and its message).
std::string describe_job_failure(std::exception_ptr const& failure);

// The asynchronous runtime shared by every command: a fixed pool of workers for command
// tasks, a growable pool for blocking jobs, and a way onto the main thread.
class Runtime {
public:
    static Runtime& instance();

    explicit Runtime(unsigned worker_count);
    ~Runtime();
    Runtime(Runtime const&) = delete;
    Runtime& operator=(Runtime const&) = delete;

    void spawn(std::function<void()> task);

    // Runs `job` on the blocking pool. The future holds the job's result, or the
    // failure text of describe_job_failure when the job threw.
    template<typename F>
    auto spawn_blocking(F job) -> std::future<std::expected<std::invoke_result_t<F>, std::string>>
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
        return future;
    }

    // Runs `job` on the main thread and waits for its result. Called on the main thread
    // it runs in place. A worker may wait on the main thread; never the reverse.
    template<typename F>
    auto run_on_main(F job) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        auto* executor = main_executor();
        if (!executor || executor->is_main_thread())
            return job();
        std::packaged_task<R()> task(std::move(job));
        auto future = task.get_future();
        auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
        executor->post([shared] { (*shared)(); });
        return future.get();
    }

    // Posts without waiting.
    void post_to_main(std::function<void()> job);

    static void set_main_executor(MainExecutor* executor);
    static MainExecutor* main_executor();

    // Number of blocking-pool threads alive now (for leak tests).
    std::size_t blocking_thread_count() const;

private:
    void submit_blocking(std::function<void()> job);
    void worker_loop();
    void blocking_loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_work_ready;
    std::deque<std::function<void()>> m_tasks;
    std::vector<std::thread> m_workers;

    std::condition_variable m_blocking_ready;
    std::deque<std::function<void()>> m_blocking_jobs;
    std::size_t m_blocking_threads { 0 };
    std::size_t m_blocking_idle { 0 };
    bool m_stopping { false };
};

}
