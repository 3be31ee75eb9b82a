#pragma once

#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <utility>

namespace tovi::platform {

inline constexpr char const* POISONED_LOCK_TEXT = "poisoned lock: another task failed inside";

// A mutex around a value that remembers when an exception escaped while it was held, so
// later lockers can report the state as poisoned instead of trusting it.
template<typename T>
class PoisonMutex {
public:
    class Guard {
    public:
        Guard(Guard&& other) noexcept
            : m_owner(std::exchange(other.m_owner, nullptr))
            , m_lock(std::move(other.m_lock))
            , m_exceptions(other.m_exceptions)
        {
        }
        Guard& operator=(Guard&&) = delete;
        Guard(Guard const&) = delete;
        ~Guard()
        {
            if (m_owner && std::uncaught_exceptions() > m_exceptions)
                m_owner->m_poisoned = true;
        }

        T& operator*() { return m_owner->m_value; }
        T* operator->() { return &m_owner->m_value; }

    private:
        friend class PoisonMutex;
        explicit Guard(PoisonMutex& owner)
            : m_owner(&owner)
            , m_lock(owner.m_mutex)
            , m_exceptions(std::uncaught_exceptions())
        {
        }

        PoisonMutex* m_owner;
        std::unique_lock<std::mutex> m_lock;
        int m_exceptions;
    };

    PoisonMutex() = default;
    explicit PoisonMutex(T value)
        : m_value(std::move(value))
    {
    }

    // The value, locked; POISONED_LOCK_TEXT once an earlier holder failed inside.
    std::expected<Guard, std::string> lock()
    {
        Guard guard(*this);
        if (m_poisoned)
            return std::unexpected(std::string(POISONED_LOCK_TEXT));
        return guard;
    }

    // For a value whose lock is never reported broken: a later holder uses it as it finds it.
    Guard lock_ignoring_poison() { return Guard(*this); }

    // For tests: marks the lock as if a holder had failed.
    void poison()
    {
        std::lock_guard lock(m_mutex);
        m_poisoned = true;
    }

private:
    std::mutex m_mutex;
    T m_value {};
    bool m_poisoned { false };
};

}
