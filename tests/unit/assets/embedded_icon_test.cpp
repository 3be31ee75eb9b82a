/*
 * Tests the icons embedded in the program and the icon files for installers by reading width and
 * height from the first 24 bytes of each PNG, without decoding the image. Embedded bytes are
 * viewed as text and files are read into strings, and both go through png_size(). Where the build
 * has rendered its icons, the embedded images are also compared with those files. The folders and
 * the default size come from macros.
 */
#include "config/embedded_icon.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct PngSize {
    std::uint32_t width;
    std::uint32_t height;
};

// PNG stores numbers with the highest byte first, so 00 00 01 00 gives 256. The caller must make
// sure that four bytes follow the offset.
std::uint32_t read_be32(std::string_view bytes, std::size_t offset)
{
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index)
        value = (value << 8) | (unsigned char)bytes[offset + index];
    return value;
}

// The signature and the IHDR chunk, which a PNG must start with.
std::optional<PngSize> png_size(std::string_view bytes)
{
    // The 24 bytes are the signature (0 to 7), the chunk's length (8 to 11) and type (12 to 15),
    // then width and height. The length test must come first, since substr() throws when its start
    // lies past the end.
    if (bytes.size() < 24 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n" || bytes.substr(12, 4) != "IHDR")
        return std::nullopt;
    return PngSize { read_be32(bytes, 16), read_be32(bytes, 20) };
}

std::optional<std::string> read_file(std::filesystem::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::optional<PngSize> png_file_size(std::filesystem::path const& path)
{
    auto const bytes = read_file(path);
    if (!bytes)
        return std::nullopt;
    return png_size(*bytes);
}

// Makes a view and copies nothing, so the bytes must outlive the result.
std::string_view as_text(std::span<unsigned char const> bytes)
{
    return { reinterpret_cast<char const*>(bytes.data()), bytes.size() };
}

}

TEST(EmbeddedIcon, DefaultIconIsAPngOfTheLargeIconSize)
{
    auto const size = png_size(as_text(tovi::embedded_icon_png()));
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, unsigned(TOVI_DEFAULT_ICON_SIZE));
    EXPECT_EQ(size->height, unsigned(TOVI_DEFAULT_ICON_SIZE));
}

TEST(EmbeddedIcon, SetHoldsEachSizeOnceSmallestFirst)
{
    auto const set = tovi::embedded_icon_set();
    ASSERT_FALSE(set.empty());
    unsigned previous = 0;
    bool has_default = false;
    for (auto const& image : set) {
        // Starting from 0, a strictly greater size each time rules out a wrong order, duplicates
        // and a size of zero in one check.
        EXPECT_GT(image.size, previous);
        previous = image.size;
        has_default |= image.size == unsigned(TOVI_DEFAULT_ICON_SIZE);
        auto const size = png_size(as_text(image.png));
        ASSERT_TRUE(size) << image.size;
        EXPECT_EQ(size->width, image.size);
        EXPECT_EQ(size->height, image.size);
    }
    EXPECT_TRUE(has_default);
}

// A PNG reader stops at the image's end chunk, so a stray byte after it would go unseen
// by the checks above.
TEST(EmbeddedIcon, EachImageIsItsRenderedFileByteForByte)
{
    std::filesystem::path const built = TOVI_BUILT_ICON_DIR;
    // This one file stands for the whole set: without it the test is skipped, but once it exists,
    // a missing file of another embedded size is a failure.
    if (!std::filesystem::exists(built / "icon-32.png"))
        GTEST_SKIP() << "the build renders no icons here (rsvg-convert is missing)";
    for (auto const& image : tovi::embedded_icon_set()) {
        auto const rendered = read_file(built / ("icon-" + std::to_string(image.size) + ".png"));
        ASSERT_TRUE(rendered) << image.size;
        EXPECT_EQ(as_text(image.png), *rendered) << image.size;
    }
    auto const default_icon = read_file(built / ("icon-" + std::to_string(TOVI_DEFAULT_ICON_SIZE) + ".png"));
    // Compared as an optional: if the file could not be read, it is empty and equals no text, so
    // the check fails without a separate assertion.
    EXPECT_EQ(as_text(tovi::embedded_icon_png()), default_icon);
}

TEST(InstallerIcons, CommittedAndBuiltFilesHaveTheirNamedSizes)
{
    struct Row {
        char const* file_name;
        std::uint32_t size;
    };
    // The @2x file has twice the pixels its name gives: 2 * 128 = 256.
    static Row const ROWS[] = { { "32x32.png", 32 }, { "128x128.png", 128 }, { "128x128@2x.png", 256 } };
    std::filesystem::path const built = TOVI_BUILT_ICON_DIR;
    for (auto const& row : ROWS) {
        auto const committed = png_file_size(std::filesystem::path(TOVI_SOURCE_ICON_DIR) / row.file_name);
        ASSERT_TRUE(committed) << row.file_name;
        EXPECT_EQ(committed->width, row.size) << row.file_name;
        EXPECT_EQ(committed->height, row.size) << row.file_name;
        // The build renders them as well, unless the renderer is missing.
        if (std::filesystem::exists(built / row.file_name)) {
            auto const rendered = png_file_size(built / row.file_name);
            ASSERT_TRUE(rendered) << row.file_name;
            EXPECT_EQ(rendered->width, row.size) << row.file_name;
        }
    }
}
