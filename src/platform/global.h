#pragma once

#include "platform/poison_mutex.h"

#include <mutex>
#include <new>

namespace tovi::platform {

// One process-wide record behind its own lock: built on first use and never destroyed, since
// threads may still use it while the process exits. Defined `constinit` at namespace scope,
// so no record depends on the order in which the program's files are set up.
template<typename T>
class Global {
public:
    using Guard = typename PoisonMutex<T>::Guard;

    constexpr Global() = default;
    Global(Global const&) = delete;
    Global& operator=(Global const&) = delete;

    // The record, locked; POISONED_LOCK_TEXT once an earlier holder failed inside.
    std::expected<Guard, std::string> lock() { return record().lock(); }
    // For a record whose lock is never reported broken.
    Guard lock_ignoring_poison() { return record().lock_ignoring_poison(); }
    // For tests: marks the lock as if a holder had failed.
    void poison() { record().poison(); }

private:
    PoisonMutex<T>& record()
    {
        std::call_once(m_built, [this] { ::new (static_cast<void*>(m_storage)) PoisonMutex<T>(); });
        return *std::launder(reinterpret_cast<PoisonMutex<T>*>(m_storage));
    }

    std::once_flag m_built;
    alignas(PoisonMutex<T>) unsigned char m_storage[sizeof(PoisonMutex<T>)] {};
};

}
