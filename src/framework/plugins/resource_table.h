#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tovi::framework {

using ResourceId = std::uint64_t;

// The page that holds a resource: its window's label and its number among that window's
// pages, which count up as the window loads them.
struct ResourcePage {
    std::string window;
    std::uint64_t page { 0 };
};

// What pages hold by id ("rid") from one call to the next: line readers, stores, found
// updates. Ids count up from 1 and are never given twice, so a stale id finds nothing
// rather than someone else's resource. Safe to use from several workers at once.
template<typename T>
class ResourceTable {
public:
    // Held for the whole run, found by its id from any page.
    ResourceId add(std::shared_ptr<T> resource)
    {
        std::lock_guard lock(m_mutex);
        auto const id = m_next_id++;
        m_entries.emplace(id, Entry { std::move(resource), std::nullopt });
        return id;
    }

    // Held by one page until it goes; nothing is added for a page that has gone already.
    std::optional<ResourceId> add(ResourcePage holder, std::shared_ptr<T> resource)
    {
        std::lock_guard lock(m_mutex);
        if (gone(holder))
            return std::nullopt;
        auto const id = m_next_id++;
        m_entries.emplace(id, Entry { std::move(resource), std::move(holder) });
        return id;
    }

    std::expected<std::shared_ptr<T>, std::string> get(ResourceId id) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return not_found();
        return found->second.resource;
    }

    // A resource held by a page is found by that page only.
    std::expected<std::shared_ptr<T>, std::string> get(ResourceId id, ResourcePage const& asker) const
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(id);
        if (found == m_entries.end())
            return not_found();
        auto const& holder = found->second.holder;
        if (holder && (holder->window != asker.window || holder->page != asker.page))
            return not_found();
        return found->second.resource;
    }

    void remove(ResourceId id)
    {
        std::lock_guard lock(m_mutex);
        m_entries.erase(id);
    }

    std::size_t held_by(ResourcePage const& holder) const
    {
        std::lock_guard lock(m_mutex);
        std::size_t count = 0;
        for (auto const& [id, entry] : m_entries) {
            if (entry.holder && entry.holder->window == holder.window && entry.holder->page == holder.page)
                ++count;
        }
        return count;
    }

    bool has_gone(ResourcePage const& page) const
    {
        std::lock_guard lock(m_mutex);
        return gone(page);
    }

    // The window's pages up to `page` have gone, and what they held goes with them.
    void release_pages(std::string_view window, std::uint64_t page)
    {
        std::lock_guard lock(m_mutex);
        auto found = m_gone_pages.find(window);
        if (found == m_gone_pages.end())
            found = m_gone_pages.emplace(std::string(window), page).first;
        found->second = std::max(found->second, page);
        auto const last_gone = found->second;
        std::erase_if(m_entries, [&](auto const& entry) {
            auto const& holder = entry.second.holder;
            return holder && holder->window == window && holder->page <= last_gone;
        });
    }

private:
    struct Entry {
        std::shared_ptr<T> resource;
        std::optional<ResourcePage> holder;
    };

    static std::unexpected<std::string> not_found() { return std::unexpected(std::string("resource id not found")); }

    bool gone(ResourcePage const& page) const
    {
        auto found = m_gone_pages.find(page.window);
        return found != m_gone_pages.end() && page.page <= found->second;
    }

    mutable std::mutex m_mutex;
    std::map<ResourceId, Entry> m_entries;
    // Per window, the last of its pages that has gone; its pages are numbered in order.
    std::map<std::string, std::uint64_t, std::less<>> m_gone_pages;
    ResourceId m_next_id { 1 };
};

}
