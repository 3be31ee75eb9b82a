/*
 * A queue between threads, built from one shared block that the sending and receiving handles own
 * together. Sending appends under the mutex and wakes the receiver, which takes values from the
 * front. Each side learns that the other is gone through the block: a count of senders and a flag
 * for the receiver. Channels start with create(), and further senders are copies of the first.
 */
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tovi::framework {

// Unbounded multi-producer, single-consumer FIFO. A send never waits and fails once the
// receiver is gone; a receive waits and reports "closed" (nullopt) once every sender is
// gone and the queue is empty.
template<typename T>
class Channel {
    struct Shared {
        std::mutex mutex;
        // Signalled when a value arrives and when the last sender leaves, the two events a waiting
        // receiver checks for.
        std::condition_variable ready;
        std::deque<T> queue;
        // Counts the Sender handles that hold this block. The constructor from a shared pointer
        // adds one and reset() takes one away; a move leaves the count alone because the source is
        // emptied.
        std::size_t senders { 0 };
        bool receiver_alive { true };
    };

public:
    class Sender {
    public:
        Sender() = default;
        explicit Sender(std::shared_ptr<Shared> shared)
            : m_shared(std::move(shared))
        {
            std::lock_guard lock(m_shared->mutex);
            ++m_shared->senders;
        }
        Sender(Sender const& other)
            : Sender(other.m_shared)
        {
        }
        Sender(Sender&& other) noexcept
            : m_shared(std::move(other.m_shared))
        {
        }
        // The parameter takes over the old block in the swap, and its destructor then gives up
        // that sender.
        Sender& operator=(Sender other) noexcept
        {
            std::swap(m_shared, other.m_shared);
            return *this;
        }
        ~Sender() { reset(); }

        // Gives the value back when the receiver is gone.
        bool send(T value) const
        {
            if (!m_shared)
                return false;
            {
                std::lock_guard lock(m_shared->mutex);
                if (!m_shared->receiver_alive)
                    return false;
                m_shared->queue.push_back(std::move(value));
            }
            m_shared->ready.notify_one();
            return true;
        }

        void reset()
        {
            if (!m_shared)
                return;
            bool last = false;
            {
                std::lock_guard lock(m_shared->mutex);
                last = --m_shared->senders == 0;
            }
            // The notification must precede m_shared.reset(), which may free the block and its
            // condition variable.
            if (last)
                m_shared->ready.notify_all();
            m_shared.reset();
        }

        explicit operator bool() const { return m_shared != nullptr; }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    class Receiver {
    public:
        Receiver() = default;
        explicit Receiver(std::shared_ptr<Shared> shared)
            : m_shared(std::move(shared))
        {
        }
        // Moving empties the source, so its destructor's close() returns early and does not mark
        // the receiver as gone.
        Receiver(Receiver&&) noexcept = default;
        Receiver& operator=(Receiver&& other) noexcept
        {
            close();
            m_shared = std::move(other.m_shared);
            return *this;
        }
        Receiver(Receiver const&) = delete;
        ~Receiver() { close(); }

        std::optional<T> recv()
        {
            std::unique_lock lock(m_shared->mutex);
            m_shared->ready.wait(lock, [this] { return !m_shared->queue.empty() || m_shared->senders == 0; });
            // The queue is checked before closure is reported, so values sent before the last
            // sender left are still delivered.
            if (m_shared->queue.empty())
                return std::nullopt;
            T value = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
            return value;
        }

        template<typename Duration>
        std::optional<T> recv_for(Duration timeout, bool& timed_out)
        {
            std::unique_lock lock(m_shared->mutex);
            // Tells the two empty results apart: nullopt with timed_out set means nothing came in
            // time, nullopt without it means closed.
            timed_out = !m_shared->ready.wait_for(
                lock, timeout, [this] { return !m_shared->queue.empty() || m_shared->senders == 0; });
            if (timed_out || m_shared->queue.empty())
                return std::nullopt;
            T value = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
            return value;
        }

        std::optional<T> try_recv()
        {
            std::lock_guard lock(m_shared->mutex);
            // An empty result here does not say whether senders remain.
            if (m_shared->queue.empty())
                return std::nullopt;
            T value = std::move(m_shared->queue.front());
            m_shared->queue.pop_front();
            return value;
        }

        void close()
        {
            if (!m_shared)
                return;
            std::lock_guard lock(m_shared->mutex);
            // Set under the same mutex that send() takes, so a value is either queued before this
            // and cleared below, or refused.
            m_shared->receiver_alive = false;
            m_shared->queue.clear();
        }

    private:
        std::shared_ptr<Shared> m_shared;
    };

    static std::pair<Sender, Receiver> create()
    {
        auto shared = std::make_shared<Shared>();
        // The temporary handles are moved into the pair, so the sender count is 1 on return.
        return { Sender(shared), Receiver(shared) };
    }
};

}
