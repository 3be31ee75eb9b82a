/*
 * Compares the table of embedded files with the sources they were packed from. A tab-separated
 * manifest gives the key, content type and source path of each file; the first test looks the key
 * up in the table, decompresses the entry with Brotli and compares the bytes. Other tests cover
 * the order and content types of the table, the exact format of the sounds, the links of the page
 * and the script hashes. The locations of the manifest and of the bridge script come from macros
 * that must be defined at compile time.
 */
#include "config/embedded_assets.h"
#include "page_scripts.h"

#include <algorithm>
#include <brotli/decode.h>
#include <cstdint>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The three columns of one manifest line, in this order. The source is a path that read_file()
// opens for the original bytes.
struct ManifestEntry {
    std::string key;
    std::string content_type;
    std::string source;
};

// A file that cannot be opened gives nullopt, while an empty file gives an empty string.
std::optional<std::string> read_file(std::string const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// An unreadable manifest gives an empty list, so a caller must check for that, or its loop over
// the entries would pass without testing anything.
std::vector<ManifestEntry> read_manifest()
{
    std::vector<ManifestEntry> entries;
    std::istringstream lines(read_file(TOVI_ASSET_MANIFEST).value_or(""));
    std::string line;
    while (std::getline(lines, line)) {
        auto const first = line.find('\t');
        // For "/a.js", "text/javascript" and "src/a.js" joined by tabs, first is 5 and second is
        // 21, so the middle part starts at 6 and has 21 - 5 - 1 = 15 characters. The split counts
        // on two tabs in each line.
        auto const second = line.find('\t', first + 1);
        entries.push_back({ line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1) });
    }
    return entries;
}

// Decodes into a buffer one byte larger than the recorded size, so that a stream that
// holds more than the table says fails instead of being cut to fit.
std::optional<std::string> decompress(tovi::framework::EmbeddedAsset const& asset)
{
    std::string decoded(asset.size + 1, '\0');
    // Holds the room in the buffer before the call and the number of bytes written after it. With
    // a recorded size of 100 the buffer has 101 bytes: a stream of 101 still decodes and shows up
    // as a wrong length in the caller, and a longer one makes the decoder report an error.
    std::size_t decoded_size = decoded.size();
    if (BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &decoded_size,
                                reinterpret_cast<uint8_t*>(decoded.data()))
        != BROTLI_DECODER_RESULT_SUCCESS)
        return std::nullopt;
    decoded.resize(decoded_size);
    return decoded;
}

// Searches from front to back, so it works even if the table is not sorted, and returns nullptr
// for an unknown key. Callers keep the table in a local variable for as long as they use the
// pointer.
tovi::framework::EmbeddedAsset const* find_asset(tovi::framework::EmbeddedAssets const& assets, std::string_view key)
{
    auto const found = std::find_if(assets.assets.begin(), assets.assets.end(),
                                    [&](auto const& asset) { return asset.key == key; });
    return found == assets.assets.end() ? nullptr : &*found;
}

// Reads a little-endian number of up to four bytes, starting with the highest: 44 AC 00 00 gives
// 0xAC44, which is 44100. The cast to unsigned char keeps bytes from 0x80 up from being
// sign-extended into the result. The caller must make sure that the bytes exist.
std::uint32_t read_le(std::string const& bytes, std::size_t offset, int width)
{
    std::uint32_t value = 0;
    for (int index = width - 1; index >= 0; --index)
        value = (value << 8) | (unsigned char)bytes[offset + index];
    return value;
}

}

TEST(EmbeddedAssets, EveryFileDecompressesToExactlyItsSourceBytes)
{
    auto const assets = tovi::embedded_assets();
    auto const manifest = read_manifest();
    ASSERT_FALSE(manifest.empty()) << "no manifest at " << TOVI_ASSET_MANIFEST;
    // Together with the lookup of each manifest key below, equal counts also rule out table
    // entries that the manifest does not name, as long as the keys are distinct.
    EXPECT_EQ(assets.assets.size(), manifest.size());

    for (auto const& entry : manifest) {
        SCOPED_TRACE(entry.key);
        auto const* asset = find_asset(assets, entry.key);
        // Fatal, because the pointer is dereferenced next; a missing key ends the whole test, not
        // just this round of the loop.
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(asset->content_type, entry.content_type);
        auto const source = read_file(entry.source);
        ASSERT_TRUE(source) << entry.source;
        EXPECT_EQ(asset->size, source->size());
        auto const decoded = decompress(*asset);
        ASSERT_TRUE(decoded) << "not a brotli stream";
        EXPECT_EQ(decoded->size(), source->size());
        EXPECT_TRUE(*decoded == *source) << "decompressed bytes differ from " << entry.source;
    }
}

TEST(EmbeddedAssets, TableIsSortedByKeyAndTypesFollowTheExtension)
{
    auto const assets = tovi::embedded_assets();
    EXPECT_TRUE(std::is_sorted(assets.assets.begin(), assets.assets.end(),
                               [](auto const& a, auto const& b) { return a.key < b.key; }));
    // is_sorted() accepts equal neighbours, so duplicates need a check of their own. In a sorted
    // table equal keys stand side by side, which is why comparing neighbours is enough.
    EXPECT_EQ(std::adjacent_find(assets.assets.begin(), assets.assets.end(),
                                 [](auto const& a, auto const& b) { return a.key == b.key; }),
              assets.assets.end());

    struct Row {
        std::string_view extension;
        std::string_view content_type;
    };
    static Row const ROWS[] = {
        { ".html", "text/html" }, { ".js", "text/javascript" }, { ".css", "text/css" }, { ".wav", "audio/wav" },
        { ".svg", "image/svg+xml" },
    };
    for (auto const& asset : assets.assets) {
        // A key with none of the listed extensions is expected to have the general binary type, so
        // a file type with its own content type needs a row above.
        auto const row = std::find_if(std::begin(ROWS), std::end(ROWS),
                                      [&](Row const& row) { return asset.key.ends_with(row.extension); });
        auto const expected = row == std::end(ROWS) ? std::string_view("application/octet-stream") : row->content_type;
        EXPECT_EQ(asset.content_type, expected) << asset.key;
    }
}

TEST(EmbeddedAssets, HoldsOnePageAtMostOneScriptAndStyleSheetAndTheThreeSounds)
{
    auto const assets = tovi::embedded_assets();
    auto const count = [&](std::string_view content_type) {
        return std::count_if(assets.assets.begin(), assets.assets.end(),
                             [&](auto const& asset) { return asset.content_type == content_type; });
    };
    EXPECT_EQ(count("text/html"), 1);
    EXPECT_EQ(count("audio/wav"), 3);
    EXPECT_LE(count("text/javascript"), 1) << "the interface's build split its script";
    EXPECT_LE(count("text/css"), 1);
    // One page, three sounds and at most one script and one style sheet make four to six entries.
    // An entry of another content type is not counted, and the sum then falls short of the table
    // size.
    EXPECT_EQ(std::size_t(count("text/html") + count("audio/wav") + count("text/javascript") + count("text/css")),
              assets.assets.size())
        << "the interface's build emitted files beyond page, script, style sheet and sounds";
}

// The expected format of one sound. A frame holds one sample for each channel, so stereo does not
// double the frame count.
struct SoundRow {
    std::string_view key;
    std::uint16_t channels;
    std::uint16_t bits_per_sample;
    std::uint32_t sample_rate;
    std::uint32_t frames;
};

class EmbeddedSound : public testing::TestWithParam<SoundRow> { };

TEST_P(EmbeddedSound, IsPlainPcmWavOfTheFixedFormat)
{
    auto const& row = GetParam();
    auto const assets = tovi::embedded_assets();
    auto const* asset = find_asset(assets, row.key);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->content_type, "audio/wav");
    auto const wav = decompress(*asset);
    ASSERT_TRUE(wav);

    // For the paste sound, 2 channels of 3 bytes make 6 bytes a frame; 35052 frames are then
    // 210312 bytes of data, and the file is 210356 bytes long with its header.
    std::uint32_t const block_align = row.channels * (row.bits_per_sample / 8u);
    std::uint32_t const data_size = row.frames * block_align;
    // The exact length leaves no room for further chunks after the data. The check is fatal
    // because the reads below use fixed offsets.
    ASSERT_EQ(wav->size(), 44u + data_size);
    EXPECT_EQ(wav->substr(0, 4), "RIFF");
    // The RIFF size leaves out the first 8 bytes of the file, hence 44 - 8 = 36 plus the data.
    EXPECT_EQ(read_le(*wav, 4, 4), 36u + data_size);
    EXPECT_EQ(wav->substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(read_le(*wav, 16, 4), 16u);
    EXPECT_EQ(read_le(*wav, 20, 2), 1u);
    EXPECT_EQ(read_le(*wav, 22, 2), row.channels);
    EXPECT_EQ(read_le(*wav, 24, 4), row.sample_rate);
    EXPECT_EQ(read_le(*wav, 28, 4), row.sample_rate * block_align);
    EXPECT_EQ(read_le(*wav, 32, 2), block_align);
    EXPECT_EQ(read_le(*wav, 34, 2), row.bits_per_sample);
    EXPECT_EQ(wav->substr(36, 4), "data");
    EXPECT_EQ(read_le(*wav, 40, 4), data_size);

    // Audible, and ending on silence so that playback stops without a click.
    std::string const samples = wav->substr(44);
    EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](char byte) { return byte != 0; }));
    // The last frame must be zero in all its channels: 6 bytes for the stereo sound, 2 for the
    // mono ones.
    EXPECT_EQ(samples.substr(samples.size() - block_align), std::string(block_align, '\0'));
}

INSTANTIATE_TEST_SUITE_P(Sounds, EmbeddedSound,
                         testing::Values(SoundRow { "/sounds/start.wav", 1, 16, 44100, 15876 },
                                         SoundRow { "/sounds/stop.wav", 1, 16, 44100, 7275 },
                                         SoundRow { "/sounds/paste.wav", 2, 24, 48000, 35052 }));

TEST(EmbeddedAssets, PageHasNoInlineScriptAndNamesOnlyEmbeddedFiles)
{
    auto const assets = tovi::embedded_assets();
    ASSERT_EQ(assets.page_hashes.size(), 1u);
    ASSERT_TRUE(assets.page_hashes.contains("/index.html"));
    EXPECT_TRUE(assets.page_hashes.at("/index.html").empty());

    auto const* page = find_asset(assets, "/index.html");
    ASSERT_NE(page, nullptr);
    auto const html = decompress(*page);
    ASSERT_TRUE(html);
    EXPECT_TRUE(tovi::assets::inline_scripts(*html).empty());

    // Every script and style sheet the page loads must be served from the table, or the
    // window stays on the skeleton.
    for (std::string_view const attribute : { " src=\"", " href=\"" }) {
        // The space at the start of the attribute keeps names such as data-src from matching.
        // Going on from start + 1 finds the next occurrence instead of the same one again.
        for (auto start = html->find(attribute); start != std::string::npos; start = html->find(attribute, start + 1)) {
            auto const value_start = start + attribute.size();
            std::string path = html->substr(value_start, html->find('"', value_start) - value_start);
            if (path.find("://") != std::string::npos || path.starts_with("data:"))
                continue;
            // Brings the path to the form of the table keys: "./assets/a.js" loses its dot, and
            // "assets/a.js" gets a slash in front below.
            if (path.starts_with("./"))
                path.erase(0, 1);
            if (!path.starts_with('/'))
                path.insert(0, "/");
            EXPECT_NE(find_asset(assets, path), nullptr) << "the page loads " << path << ", which is not embedded";
        }
    }
}

TEST(EmbeddedAssets, GlobalScriptHashIsThatOfTheBridgeScript)
{
    auto const assets = tovi::embedded_assets();
    ASSERT_EQ(assets.global_script_hashes.size(), 1u);
    auto const& hash = assets.global_script_hashes.front();
    // The opening quote and "sha256-" are 8 characters, the Base64 form of a 32-byte digest is 44,
    // and the closing quote makes 53.
    EXPECT_EQ(hash.size(), 53u);
    EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("'")) << hash;
    // A missing bridge script is packed as an empty one (the build warns about it).
    std::string const bridge = read_file(TOVI_BRIDGE_SCRIPT_PATH).value_or("");
    EXPECT_EQ(hash, tovi::assets::script_hash_source(bridge));
}

TEST(ScriptHashSource, MatchesKnownSha256Digests)
{
    EXPECT_EQ(tovi::assets::script_hash_source(""), "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='");
    EXPECT_EQ(tovi::assets::script_hash_source("abc"), "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='");
}

TEST(InlineScripts, FindsOnlyScriptsWithoutSource)
{
    struct Case {
        std::string_view html;
        std::vector<std::string> expected;
    };
    // Tag and attribute names match in any case, "src=" inside the value of another attribute does
    // not count as a source, and longer names such as scripts or noscript are other elements. A
    // body comes back unchanged with its line breaks, whatever the type of the script, and a space
    // before the closing bracket of the end tag is accepted.
    Case const cases[] = {
        { R"(<script type="module" crossorigin src="/assets/index-a1.js"></script>)", {} },
        { "<SCRIPT SRC=/a.js></SCRIPT>", {} },
        { "<script>window.x = 1;</script>", { "window.x = 1;" } },
        { R"(<script data-note="src=x">let a;</script><script src="/b.js"></script><Script>b()</script>)",
          { "let a;", "b()" } },
        { "<scripts>not a script</scripts><noscript>x</noscript>", {} },
        { "<script type=\"application/json\">\n{}\n</script >", { "\n{}\n" } },
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(tovi::assets::inline_scripts(test_case.html), test_case.expected) << test_case.html;
}
