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

// The bytes of replies on their way to their pages in parts. Main thread only.
class ByteTransfers {
public:
    // Keeps the bytes for the page and answers the reply's text: the transfer and its length.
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

    std::map<std::uint64_t, Transfer> m_transfers;
    std::uint64_t m_next_id { 1 };
};

}
