/*
 * Checks that resource ids are never mistaken for one another and that a resource ends with the
 * page it was added for. Entries added without a page are found from anywhere, while those added
 * with one belong to a single window and page number until release_pages() ends that page.
 */
#include "framework/plugins/resource_table.h"

#include <gtest/gtest.h>

namespace {

using tovi::framework::ResourcePage;
using tovi::framework::ResourceTable;

TEST(ResourceTable, AStaleIdFindsNothingEvenAfterMoreAreAdded)
{
    ResourceTable<int> table;
    auto const first = table.add(std::make_shared<int>(1));
    table.remove(first);
    // Added after the removal on purpose: if the table reused the freed id, the old id would now
    // lead to the new value.
    auto const second = table.add(std::make_shared<int>(2));
    EXPECT_NE(first, second);
    EXPECT_EQ(table.get(first).error(), "resource id not found");
    EXPECT_EQ(**table.get(second), 2);
    EXPECT_EQ(**table.get(second, ResourcePage { "record-button", 4 }), 2) << "held for the run: any page finds it";
}

TEST(ResourceTable, WhatAPageHoldsGoesWithItAndAGonePageGetsNothingNew)
{
    ResourceTable<int> table;
    auto const held = table.add(ResourcePage { "main", 3 }, std::make_shared<int>(3));
    ASSERT_TRUE(held);
    EXPECT_FALSE(table.get(*held, ResourcePage { "main", 4 }));
    EXPECT_EQ(table.held_by(ResourcePage { "main", 3 }), 1u);

    table.release_pages("main", 3);
    EXPECT_EQ(table.get(*held, ResourcePage { "main", 3 }).error(), "resource id not found");
    EXPECT_EQ(table.held_by(ResourcePage { "main", 3 }), 0u);
    // Releasing page 3 also marks earlier numbers of that window as gone. Page 1 never held
    // anything, yet it is refused in the same way.
    for (std::uint64_t page : { 1, 3 }) {
        EXPECT_TRUE(table.has_gone(ResourcePage { "main", page }));
        EXPECT_FALSE(table.add(ResourcePage { "main", page }, std::make_shared<int>(0))) << page;
    }
    // A later page of the same window, and a lower number in another window, are still accepted.
    EXPECT_TRUE(table.add(ResourcePage { "main", 4 }, std::make_shared<int>(4)));
    EXPECT_TRUE(table.add(ResourcePage { "record-button", 1 }, std::make_shared<int>(1)));
}

}
