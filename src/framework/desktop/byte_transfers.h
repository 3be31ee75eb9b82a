#pragma once

#include "framework/command.h"

#include <cstddef>
#include <cstdint>
#include <map>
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

// The bytes of replies on their way to their pages in parts. Main thread only.
class ByteTransfers {
public:
    explicit ByteTransfers(TransferBounds bounds = {})
        : m_bounds(bounds)
    {
    }

    // Keeps the bytes for the page and answers the reply's text: the transfer and its length,
    // or, past the page's bound, the error that the caller's promise is rejected with.
    std::string park(std::string const& window_label, std::uint64_t page, nlohmann::ordered_json::binary_t bytes);

    // The next part of a transfer (the args name it), for the page that holds it only.
    CommandResult next_part(std::string const& window_label, std::uint64_t page, nlohmann::ordered_json const& args);

    // Lets go of what a page that has gone still held.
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
    // What the page's transfers still hold, bytes already pulled included.
    Held held_by(std::string const& window_label, std::uint64_t page) const;

    TransferBounds m_bounds;
    std::map<std::uint64_t, Transfer> m_transfers;
    std::uint64_t m_next_id { 1 };
};

}
