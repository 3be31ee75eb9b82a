#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tovi::framework {

// A thread whose result is collected by joining it. A body that throws "ended abnormally":
// join() then gives the exception instead of the result. The handle's end joins a thread not
// yet joined, its result discarded, so no thread outlives the record that owns it: a record
// lets its threads know they must end (its stop sender goes first) before it waits for them.
// A thread that drops its own handle cannot wait for itself and runs on to its end.
template<typename T>
class JoinHandle {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    using Result = std::expected<Stored, std::exception_ptr>;

    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept
    {
        drop();
        m_thread = std::move(other.m_thread);
        m_shared = std::move(other.m_shared);
        return *this;
    }
    ~JoinHandle() { drop(); }

    template<typename F>
    static JoinHandle spawn(F body)
    {
        JoinHandle handle;
        auto shared = std::make_shared<Shared>();
        handle.m_shared = shared;
        handle.m_thread = std::thread([shared, body = std::move(body)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    body();
                    shared->result = Stored {};
                } else {
                    shared->result = body();
                }
            } catch (...) {
                shared->result = std::unexpected(std::current_exception());
            }
            shared->ended.store(true, std::memory_order_release);
        });
        return handle;
    }

    bool joinable() const { return m_thread.joinable(); }

    // The body has returned or thrown: a join no longer waits for it.
    bool has_ended() const { return !m_shared || m_shared->ended.load(std::memory_order_acquire); }

    Result join()
    {
        m_thread.join();
        auto result = std::move(m_shared->result);
        m_shared.reset();
        return result;
    }

private:
    struct Shared {
        Result result { std::unexpected(std::exception_ptr {}) };
        std::atomic<bool> ended { false };
    };

    void drop()
    {
        if (m_thread.joinable()) {
            if (m_thread.get_id() == std::this_thread::get_id())
                m_thread.detach();
            else
                m_thread.join();
        }
        m_shared.reset();
    }

    std::thread m_thread;
    std::shared_ptr<Shared> m_shared;
};

// Forgets the threads of `threads` that have ended, which joins them; never waits for one
// that still runs. For records that keep the threads they let run on.
template<typename Thread>
void join_ended(std::vector<Thread>& threads)
{
    std::erase_if(threads, [](Thread const& thread) { return thread.has_ended(); });
}

}
