/*
 * Parks binary replies under a window label and a page number, then fetches them back part by part
 * with the transfer id that the first JSON reply carries. The tests check that the same label and
 * page are needed to read a transfer, that a forgotten page loses its transfers, and that each
 * page has its own bounds. The last test covers the script text sent to a page.
 */
#include "framework/desktop/byte_transfers.h"
#include "framework/desktop/page_scripts.h"

#include <gtest/gtest.h>

using namespace tovi::framework::desktop;
using Json = nlohmann::ordered_json;

namespace {

// Doubles as a check that the bytes were parked: an error reply has no "bytes" member, so the
// conversion to a number throws and the test fails. That is why some callers drop the result.
std::uint64_t transfer_id(std::string const& first_reply) { return Json::parse(first_reply)["bytes"]["transfer"]; }

Json::binary_t counting_bytes(std::size_t size)
{
    Json::binary_t bytes(std::vector<std::uint8_t>(size, 0));
    // The values wrap at 256, so index 37 gives 259 - 256 = 3. Neighbouring bytes differ, which
    // makes a shifted or swapped stretch show up.
    for (std::size_t index = 0; index < size; ++index)
        bytes[index] = std::uint8_t(index * 7);
    return bytes;
}

}

TEST(ByteTransfers, PartsComeInOrderThenTheTransferIsGone)
{
    ByteTransfers transfers;
    // Two full parts and a tail of 5 bytes, so the last part is shorter than the others.
    auto const bytes = counting_bytes(2 * BYTES_PART_SIZE + 5);
    auto const reply = Json::parse(transfers.park("main", 3, bytes));
    EXPECT_EQ(reply["bytes"]["length"], bytes.size());
    Json const args { { "transfer", reply["bytes"]["transfer"] } };

    std::vector<std::uint8_t> joined;
    for (std::size_t expected : { BYTES_PART_SIZE, BYTES_PART_SIZE, std::size_t(5) }) {
        auto part = transfers.next_part("main", 3, args);
        ASSERT_TRUE(part && part->is_binary());
        EXPECT_EQ(part->get_binary().size(), expected);
        joined.insert(joined.end(), part->get_binary().begin(), part->get_binary().end());
    }
    // The cast picks the plain vector comparison; binary_t carries a subtype besides its bytes.
    EXPECT_EQ(joined, static_cast<std::vector<std::uint8_t> const&>(bytes));
    EXPECT_EQ(transfers.next_part("main", 3, args).error(), "resource id not found");
}

TEST(ByteTransfers, OnlyThePageThatHoldsATransferGetsItsParts)
{
    ByteTransfers transfers;
    Json const args { { "transfer", transfer_id(transfers.park("main", 3, counting_bytes(10))) } };
    // One pair has the right label with another page, the other the right page with another label:
    // each alone is not enough.
    for (auto const& [label, page] : { std::pair { "main", 4 }, std::pair { "record-button", 3 } })
        EXPECT_EQ(transfers.next_part(label, page, args).error(), "resource id not found") << label << page;
    // A missing id, an id as text and a negative id get the same answer as an unknown one.
    for (Json const& wrong : { Json::object(), Json { { "transfer", "1" } }, Json { { "transfer", -1 } } })
        EXPECT_EQ(transfers.next_part("main", 3, wrong).error(), "resource id not found") << wrong;
    // The five refused reads above neither used up nor removed the transfer.
    EXPECT_TRUE(transfers.next_part("main", 3, args));
}

TEST(ByteTransfers, AGonePageTakesItsTransfersAlong)
{
    ByteTransfers transfers;
    Json const gone { { "transfer", transfer_id(transfers.park("main", 3, counting_bytes(10))) } };
    Json const kept { { "transfer", transfer_id(transfers.park("main", 4, counting_bytes(10))) } };
    transfers.forget_page("main", 3);
    EXPECT_FALSE(transfers.next_part("main", 3, gone));
    EXPECT_TRUE(transfers.next_part("main", 4, kept));
    // A reply that comes after its page went is not kept for it.
    EXPECT_EQ(Json::parse(transfers.park("main", 2, counting_bytes(10))).value("error", ""), "the page that asked is gone");
    // Forgetting page 3 of "main" puts no bar on page 2 of another label.
    EXPECT_TRUE(Json::parse(transfers.park("record-button", 2, counting_bytes(10))).contains("bytes"));
}

TEST(ByteTransfers, APageHoldsOnlySoManyUnfinishedTransfersAndBytes)
{
    ByteTransfers transfers(TransferBounds { .transfers = 3, .bytes = 100 });
    auto error_of = [](std::string const& reply) { return Json::parse(reply).value("error", ""); };
    // The first is kept whatever its size; then the bytes count, then the number.
    Json const large { { "transfer", transfer_id(transfers.park("main", 3, counting_bytes(150))) } };
    // The 150 bytes held are past the bound of 100 already, so even one more byte is refused.
    EXPECT_EQ(error_of(transfers.park("main", 3, counting_bytes(1))),
              "this page holds 150 bytes in unfinished byte transfers already: read one to its end first");
    // Reading the large transfer to its end gives the page its whole allowance back.
    EXPECT_EQ(transfers.next_part("main", 3, large)->get_binary().size(), 150u);
    // Three times 30 is 90 bytes, under the bound of 100, so the next refusal comes from the
    // number of transfers.
    for (int index = 0; index < 3; ++index)
        transfer_id(transfers.park("main", 3, counting_bytes(30)));
    EXPECT_EQ(error_of(transfers.park("main", 3, counting_bytes(1))),
              "this page has 3 unfinished byte transfers already: read one to its end first");
    // Another page, or the same window's next page, has bounds of its own.
    transfer_id(transfers.park("record-button", 3, counting_bytes(30)));
    // Parked before page 3 is forgotten: with the two parked afterwards, page 4 reaches exactly 3
    // transfers and 90 bytes, which is still allowed.
    transfer_id(transfers.park("main", 4, counting_bytes(30)));
    transfers.forget_page("main", 3);
    for (int index = 0; index < 2; ++index)
        transfer_id(transfers.park("main", 4, counting_bytes(30)));
}

TEST(PageScripts, PayloadsReachThePageAsJsonWithInvalidUtf8Replaced)
{
    // The guard before the call makes the script do nothing in a page without the bridge object.
    EXPECT_EQ(emit_script("tovi://focus-changed", true),
              "window.__TOVI__&&window.__TOVI__.__emit(\"tovi://focus-changed\",true);");
    // A lone \xff is not UTF-8, and the JSON library's default dump throws on it; here it becomes
    // U+FFFD, the bytes EF BF BD.
    EXPECT_EQ(callback_script(7, Json { { "text", "a\xff" } }),
              "window.__TOVI__&&window.__TOVI__.__callback(7,{\"text\":\"a\xef\xbf\xbd\"});");
}
