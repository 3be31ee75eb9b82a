/*
 * Holds large reply bytes on the native side and hands them to the page in parts. Parking stores
 * the bytes under a fresh id and returns JSON text with that id and the length; the page then asks
 * for parts by id until the last one removes the entry. Transfers belong to one window label and
 * page number, and a mutex guards the shared tables. Forgetting a page drops its bytes and bars
 * later parking for it.
 */
#include "framework/desktop/byte_transfers.h"

#include "framework/desktop/page_scripts.h"

#include <algorithm>
#include <fmt/format.h>
#include <vector>

namespace tovi::framework::desktop {

using Json = nlohmann::ordered_json;

// Takes no lock itself, so the caller must already hold m_mutex.
ByteTransfers::Held ByteTransfers::held_by(std::string const& window_label, std::uint64_t page) const
{
    Held held;
    for (auto const& [id, transfer] : m_transfers) {
        if (transfer.window_label == window_label && transfer.page == page) {
            ++held.transfers;
            held.bytes += transfer.bytes.size();
        }
    }
    return held;
}

// Relies on page numbers growing within a window: once page 3 is forgotten, 2 and 3 count as gone
// while 4 does not.
bool ByteTransfers::has_gone(std::string const& window_label, std::uint64_t page) const
{
    auto found = m_gone_pages.find(window_label);
    return found != m_gone_pages.end() && page <= found->second;
}

// Bytes that a page never pulls stay until the page goes, so a page that keeps asking
// without pulling is stopped here, as it is for line readers.
std::string ByteTransfers::park(std::string const& window_label, std::uint64_t page, Json::binary_t bytes)
{
    auto refuse = [](std::string text) { return page_json(Json { { "error", std::move(text) } }); };
    std::lock_guard lock(m_mutex);
    if (has_gone(window_label, page))
        return refuse("the page that asked is gone");
    auto const held = held_by(window_label, page);
    if (held.transfers >= m_bounds.transfers)
        return refuse(fmt::format("this page has {} unfinished byte transfers already: read one to its end first",
                                  held.transfers));
    // A page holding nothing gets past this check whatever the size, so one reply larger than the
    // bound can still be delivered.
    if (held.transfers > 0 && held.bytes + bytes.size() > m_bounds.bytes)
        return refuse(fmt::format(
            "this page holds {} bytes in unfinished byte transfers already: read one to its end first", held.bytes));
    auto const id = m_next_id++;
    auto const length = bytes.size();
    m_transfers.emplace(id, Transfer { window_label, page, std::move(bytes) });
    return page_json(Json { { "bytes", { { "transfer", id }, { "length", length } } } });
}

CommandResult ByteTransfers::next_part(std::string const& window_label, std::uint64_t page, Json const& args)
{
    std::lock_guard lock(m_mutex);
    auto const* given = args.is_object() && args.contains("transfer") ? &args["transfer"] : nullptr;
    auto const id = given && given->is_number_unsigned() ? given->get<std::uint64_t>() : 0;
    auto found = m_transfers.find(id);
    // An id owned by another window or page gets the same answer as an unknown one.
    if (found == m_transfers.end() || found->second.window_label != window_label || found->second.page != page)
        return std::unexpected(std::string("resource id not found"));
    auto& transfer = found->second;
    // The last part may be shorter: 2.5 part sizes go out as 1, 1 and 0.5.
    auto const size = std::min(BYTES_PART_SIZE, transfer.bytes.size() - transfer.sent);
    auto const* begin = transfer.bytes.data() + transfer.sent;
    Json part = Json::binary(std::vector<std::uint8_t>(begin, begin + size));
    transfer.sent += size;
    // Erasing ends the life of `transfer`; `part` is already a copy.
    if (transfer.sent == transfer.bytes.size())
        m_transfers.erase(found);
    return part;
}

void ByteTransfers::forget_page(std::string const& window_label, std::uint64_t page)
{
    std::lock_guard lock(m_mutex);
    auto& last_gone = m_gone_pages[window_label];
    // The maximum keeps a late call for an older page from lowering the mark.
    last_gone = std::max(last_gone, page);
    std::erase_if(m_transfers, [&](auto const& entry) {
        return entry.second.window_label == window_label && entry.second.page <= last_gone;
    });
}

}
