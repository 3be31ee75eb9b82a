#pragma once

#include <exception>
#include <expected>
#include <memory>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

namespace tovi {

// A thread whose result is collected by joining it. A body that throws "ended abnormally":
// join() then gives the exception instead of the result. Releasing the handle without a
// join lets the thread run on by itself.
template<typename T>
class JoinHandle {
    using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

public:
    using Result = std::expected<Stored, std::exception_ptr>;

    JoinHandle() = default;
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&& other) noexcept
    {
        release();
        m_thread = std::move(other.m_thread);
        m_result = std::move(other.m_result);
        return *this;
    }
    ~JoinHandle() { release(); }

    template<typename F>
    static JoinHandle spawn(F body)
    {
        JoinHandle handle;
        auto result = std::make_shared<Result>(std::unexpected(std::exception_ptr {}));
        handle.m_result = result;
        handle.m_thread = std::thread([result, body = std::move(body)]() mutable {
            try {
                if constexpr (std::is_void_v<T>) {
                    body();
                    *result = Stored {};
                } else {
                    *result = body();
                }
            } catch (...) {
                *result = std::unexpected(std::current_exception());
            }
        });
        return handle;
    }

    bool joinable() const { return m_thread.joinable(); }

    Result join()
    {
        m_thread.join();
        auto result = std::move(*m_result);
        m_result.reset();
        return result;
    }

    void release()
    {
        if (m_thread.joinable())
            m_thread.detach();
        m_result.reset();
    }

private:
    std::thread m_thread;
    std::shared_ptr<Result> m_result;
};

}
