#pragma once

#include <exception>
#include <mutex>
#include <optional>

namespace tovi::framework {

// A mutex around a value that remembers when an exception escaped while it was held, so
// later lockers can report the state as poisoned instead of trusting it.
template<typename T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(PoisonMutex& owner)
            : m_owner(owner)
            , m_lock(owner.m_mutex)
            , m_exceptions(std::uncaught_exceptions())
        {
        }
        ~Guard()
        {
            if (std::uncaught_exceptions() > m_exceptions)
                m_owner.m_poisoned = true;
        }
        Guard(Guard const&) = delete;

        T& operator*() { return m_owner.m_value; }
        T* operator->() { return &m_owner.m_value; }
        bool poisoned() const { return m_owner.m_poisoned; }

    private:
        PoisonMutex& m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value)
        : m_value(std::move(value))
    {
    }

    Guard lock() { return Guard(*this); }
    bool is_poisoned() const { return m_poisoned; }
    // For tests: marks the lock as if a holder had failed.
    void poison() { m_poisoned = true; }

private:
    std::mutex m_mutex;
    T m_value {};
    bool m_poisoned { false };
};

inline constexpr char const* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

}
