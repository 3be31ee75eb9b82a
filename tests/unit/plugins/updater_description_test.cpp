#include "framework/plugins/updater.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using tovi::framework::updater::MAX_DESCRIPTION_DEPTH;
using tovi::framework::updater::MAX_DESCRIPTION_SIZE;
using tovi::framework::updater::read_description;
using tovi::framework::updater::UpdaterSettings;

// A real description with `junk` under a key the updater does not know.
std::string description(std::string const& junk)
{
    return R"({"version":"9.0.0","platforms":{"linux-x86_64":{"url":"https://host/p.tar.gz","signature":"sig"}},)"
           R"("junk":)"
           + junk + "}";
}

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

UpdaterSettings settings()
{
    UpdaterSettings settings;
    settings.current_version = "4.7.74";
    return settings;
}

}

TEST(UpdateDescription, IsReadWithinItsDepthAndSizeLimits)
{
    // The description is one level; junk one level short of the limit fills it.
    auto deepest = read_description(description(nested_arrays(MAX_DESCRIPTION_DEPTH - 1)), settings());
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
    EXPECT_EQ(deepest->version, "9.0.0");
    EXPECT_EQ(deepest->download_url, "https://host/p.tar.gz");
    // What the check keeps and hands to the page is copied and printed on worker threads.
    std::string printed;
    std::thread([&] {
        auto copy = deepest->raw;
        printed = copy.dump();
    }).join();
    EXPECT_EQ(printed, description(nested_arrays(MAX_DESCRIPTION_DEPTH - 1)));

    std::string const too_deep = "the update description nests deeper than 128 levels";
    for (std::size_t levels : { MAX_DESCRIPTION_DEPTH, std::size_t(60'000), std::size_t(400'000) }) {
        auto refused = read_description(description(nested_arrays(levels)), settings());
        ASSERT_FALSE(refused.has_value()) << levels;
        EXPECT_EQ(refused.error(), too_deep) << levels;
    }

    auto padded = description('"' + std::string(MAX_DESCRIPTION_SIZE, 'x') + '"');
    EXPECT_EQ(read_description(padded, settings()).error(), "the update description is larger than 1048576 bytes");
    EXPECT_EQ(read_description("[1,2]", settings()).error(), "the update description is not a JSON object");
}
