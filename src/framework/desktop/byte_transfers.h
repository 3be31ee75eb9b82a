#pragma once

#include "framework/command.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>

namespace tovi::framework::desktop {

// Replies of more bytes than this go in parts that the page pulls one after another, so
// that no copy on the way (there are several in each process) is much larger than a part.
inline constexpr std::size_t BYTES_PART_SIZE = std::size_t(4) << 20;

// What one page may hold in transfers that it has not pulled to their end: so many, and so
// many bytes of them. The first is kept whatever its size, since one read may be large.
struct TransferBounds {
    std::size_t transfers { 16 };
    std::size_t bytes { std::size_t(256) << 20 };
};

// The bytes of replies on their way to their pages in parts. Safe to use from any thread: a
// reply's bytes are kept by the thread that made them, so that bytes past the page's bound
// are let go there at once instead of waiting for the main thread.
class ByteTransfers {
public:
    explicit ByteTransfers(TransferBounds bounds = {})
        : m_bounds(bounds)
    {
    }

    // Keeps the bytes for the page and answers the reply's text: the transfer and its length,
    // or, past the page's bound or for a page that has gone, the error that the caller's
    // promise is rejected with.
    std::string park(std::string const& window_label, std::uint64_t page, nlohmann::ordered_json::binary_t bytes);

    // The next part of a transfer (the args name it), for the page that holds it only.
    CommandResult next_part(std::string const& window_label, std::uint64_t page, nlohmann::ordered_json const& args);

    // The window's pages up to `page` have gone: what they held is let go, and nothing more
    // is kept for them.
    void forget_page(std::string const& window_label, std::uint64_t page);

private:
    struct Transfer {
        std::string window_label;
        std::uint64_t page;
        nlohmann::ordered_json::binary_t bytes;
        std::size_t sent { 0 };
    };

    struct Held {
        std::size_t transfers { 0 };
        std::size_t bytes { 0 };
    };
    // What the page's transfers still hold, bytes already pulled included. Under m_mutex.
    Held held_by(std::string const& window_label, std::uint64_t page) const;
    bool has_gone(std::string const& window_label, std::uint64_t page) const;

    TransferBounds const m_bounds;
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, Transfer> m_transfers;
    // Per window, the last of its pages that has gone; its pages are numbered in order.
    std::map<std::string, std::uint64_t, std::less<>> m_gone_pages;
    std::uint64_t m_next_id { 1 };
};

}
