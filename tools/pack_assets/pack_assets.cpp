// Compresses the interface's files with brotli and writes the C++ source that defines
// tovi::embedded_assets() (declared in config/embedded_assets.h): the asset table, the
// global script hash of the framework's bridge script and the inline-script hashes of each
// page. It also writes a manifest (key, content type, source file a line) for the tests.
//
// usage: pack_assets --output FILE.cpp --manifest FILE --dist FOLDER
//                    [--bridge-script FILE] [--asset KEY=FILE]...
//
// Every file below FOLDER becomes the key "/" + its relative path; --asset adds files from
// elsewhere (the generated sounds) and wins over a file of the same key in FOLDER.

#include "page_scripts.h"

#include <algorithm>
#include <brotli/decode.h>
#include <brotli/encode.h>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sodium.h>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SourceFile {
    std::string key;
    fs::path path;
};

struct PackedAsset {
    std::string key;
    std::string content_type;
    fs::path source;
    std::string bytes;
    std::string compressed;
};

struct Options {
    fs::path output;
    fs::path manifest;
    fs::path dist;
    std::optional<fs::path> bridge_script;
    std::vector<SourceFile> extra_assets;
};

std::optional<std::string> read_file(fs::path const& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad())
        return std::nullopt;
    return bytes;
}

bool write_file(fs::path const& path, std::string const& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    file.close();
    return bool(file);
}

std::string content_type_for(std::string_view key)
{
    static std::pair<std::string_view, std::string_view> const TYPES[] = {
        { ".html", "text/html" },   { ".js", "text/javascript" }, { ".css", "text/css" },
        { ".wav", "audio/wav" },    { ".svg", "image/svg+xml" },
    };
    for (auto const& [extension, type] : TYPES) {
        if (key.ends_with(extension))
            return std::string(type);
    }
    return "application/octet-stream";
}

std::optional<std::string> compress(std::string const& bytes, bool is_text)
{
    std::string compressed(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t compressed_size = compressed.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, is_text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC,
                               bytes.size(), reinterpret_cast<uint8_t const*>(bytes.data()), &compressed_size,
                               reinterpret_cast<uint8_t*>(compressed.data())))
        return std::nullopt;
    compressed.resize(compressed_size);

    // The program trusts the table blindly at run time, so check here that the stream
    // really gives back the file.
    std::string decoded(bytes.size(), '\0');
    std::size_t decoded_size = decoded.size();
    if (BrotliDecoderDecompress(compressed.size(), reinterpret_cast<uint8_t const*>(compressed.data()),
                                &decoded_size, reinterpret_cast<uint8_t*>(decoded.data()))
            != BROTLI_DECODER_RESULT_SUCCESS
        || decoded_size != bytes.size() || decoded != bytes)
        return std::nullopt;
    return compressed;
}

std::string cpp_string_literal(std::string_view text)
{
    std::string literal = "\"";
    for (char character : text) {
        auto const byte = (unsigned char)character;
        if (character == '"' || character == '\\') {
            literal += '\\';
            literal += character;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            literal += escaped;
        } else {
            literal += character;
        }
    }
    return literal + "\"";
}

// The bytes as a run of string literals: a compiler reads these several times faster than
// a list of numbers. Octal escapes always take three digits, so a digit after one never
// joins it. The literal's closing zero is not part of the asset; the table holds the size.
void write_bytes_literal(std::ostringstream& out, std::string const& bytes)
{
    constexpr std::size_t LINE_LENGTH = 100;
    out << "\n    \"";
    std::size_t line = 0;
    for (char character : bytes) {
        if (line >= LINE_LENGTH) {
            out << "\"\n    \"";
            line = 0;
        }
        auto const byte = (unsigned char)character;
        if (byte >= 0x20 && byte < 0x7f && character != '"' && character != '\\' && character != '?') {
            out << character;
            ++line;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\%03o", byte);
            out << escaped;
            line += 4;
        }
    }
    out << '"';
}

std::string generate_source(std::vector<PackedAsset> const& assets, std::string const& global_hash,
                            std::map<std::string, std::vector<std::string>> const& page_hashes)
{
    std::ostringstream out;
    out << "// Generated by tools/pack_assets from the interface's build output. Do not edit.\n\n"
        << "#include \"config/embedded_assets.h\"\n\n"
        << "#include <iterator>\n\n"
        << "namespace {\n\n";
    for (std::size_t index = 0; index < assets.size(); ++index) {
        out << "// " << assets[index].key << "\n"
            << "alignas(8) constexpr unsigned char ASSET_" << index << "[] =";
        write_bytes_literal(out, assets[index].compressed);
        out << ";\n\n";
    }
    out << "// Sorted by key, so that a lookup may search it by halves.\n"
        << "constexpr tovi::framework::EmbeddedAsset ASSETS[] = {\n";
    for (std::size_t index = 0; index < assets.size(); ++index) {
        auto const& asset = assets[index];
        out << "    { " << cpp_string_literal(asset.key) << ", " << cpp_string_literal(asset.content_type)
            << ", ASSET_" << index << ", " << asset.compressed.size() << ", " << asset.bytes.size() << " },\n";
    }
    out << "};\n\n"
        << "}\n\n"
        << "namespace tovi {\n\n"
        << "framework::EmbeddedAssets embedded_assets()\n{\n"
        << "    framework::EmbeddedAssets assets;\n"
        << "    assets.assets.assign(std::begin(ASSETS), std::end(ASSETS));\n"
        << "    assets.global_script_hashes = { " << cpp_string_literal(global_hash) << " };\n";
    for (auto const& [page, hashes] : page_hashes) {
        out << "    assets.page_hashes[" << cpp_string_literal(page) << "] = {";
        for (auto const& hash : hashes)
            out << ' ' << cpp_string_literal(hash) << ',';
        out << " };\n";
    }
    out << "    return assets;\n}\n\n"
        << "}\n";
    return out.str();
}

std::optional<Options> parse_options(int argc, char** argv)
{
    Options options;
    for (int index = 1; index < argc; ++index) {
        std::string const flag = argv[index];
        if (index + 1 >= argc) {
            std::fprintf(stderr, "pack_assets: %s needs a value\n", flag.c_str());
            return std::nullopt;
        }
        std::string const value = argv[++index];
        if (flag == "--output") {
            options.output = value;
        } else if (flag == "--manifest") {
            options.manifest = value;
        } else if (flag == "--dist") {
            options.dist = value;
        } else if (flag == "--bridge-script") {
            if (!value.empty())
                options.bridge_script = value;
        } else if (flag == "--asset") {
            auto const equals = value.find('=');
            if (equals == std::string::npos || !value.starts_with('/')) {
                std::fprintf(stderr, "pack_assets: --asset wants /KEY=FILE, got %s\n", value.c_str());
                return std::nullopt;
            }
            options.extra_assets.push_back({ value.substr(0, equals), value.substr(equals + 1) });
        } else {
            std::fprintf(stderr, "pack_assets: unknown option %s\n", flag.c_str());
            return std::nullopt;
        }
    }
    if (options.output.empty() || options.manifest.empty() || options.dist.empty()) {
        std::fprintf(stderr, "usage: pack_assets --output FILE.cpp --manifest FILE --dist FOLDER "
                             "[--bridge-script FILE] [--asset /KEY=FILE]...\n");
        return std::nullopt;
    }
    return options;
}

std::optional<std::vector<SourceFile>> collect_sources(Options const& options)
{
    std::error_code error;
    if (!fs::is_directory(options.dist, error)) {
        std::fprintf(stderr, "pack_assets: %s is not a folder\n", options.dist.c_str());
        return std::nullopt;
    }
    std::map<std::string, fs::path> by_key;
    for (auto const& entry : fs::recursive_directory_iterator(options.dist)) {
        if (!entry.is_regular_file())
            continue;
        by_key["/" + entry.path().lexically_relative(options.dist).generic_string()] = entry.path();
    }
    for (auto const& extra : options.extra_assets) {
        if (by_key.contains(extra.key))
            std::printf("pack_assets: %s: %s replaces the interface's copy\n", extra.key.c_str(), extra.path.c_str());
        by_key[extra.key] = extra.path;
    }
    std::vector<SourceFile> sources;
    for (auto const& [key, path] : by_key)
        sources.push_back({ key, path });
    return sources;
}

}

int main(int argc, char** argv)
{
    auto const options = parse_options(argc, argv);
    if (!options)
        return 2;
    if (sodium_init() < 0) {
        std::fprintf(stderr, "pack_assets: libsodium failed to initialise\n");
        return 1;
    }
    auto const sources = collect_sources(*options);
    if (!sources)
        return 1;

    std::vector<PackedAsset> assets;
    std::map<std::string, std::vector<std::string>> page_hashes;
    for (auto const& source : *sources) {
        auto bytes = read_file(source.path);
        if (!bytes) {
            std::fprintf(stderr, "pack_assets: cannot read %s\n", source.path.c_str());
            return 1;
        }
        PackedAsset asset { source.key, content_type_for(source.key), source.path, std::move(*bytes), {} };
        bool const is_text = asset.content_type.starts_with("text/") || asset.content_type == "image/svg+xml";
        auto compressed = compress(asset.bytes, is_text);
        if (!compressed) {
            std::fprintf(stderr, "pack_assets: brotli failed on %s\n", source.path.c_str());
            return 1;
        }
        asset.compressed = std::move(*compressed);
        if (asset.content_type == "text/html") {
            auto& hashes = page_hashes[asset.key];
            for (auto const& script : tovi::assets::inline_scripts(asset.bytes))
                hashes.push_back(tovi::assets::script_hash_source(script));
        }
        assets.push_back(std::move(asset));
    }
    if (!page_hashes.contains("/index.html")) {
        std::fprintf(stderr, "pack_assets: the interface's output has no index.html\n");
        return 1;
    }

    std::string bridge_script;
    if (options->bridge_script && fs::is_regular_file(*options->bridge_script)) {
        auto bytes = read_file(*options->bridge_script);
        if (!bytes) {
            std::fprintf(stderr, "pack_assets: cannot read %s\n", options->bridge_script->c_str());
            return 1;
        }
        bridge_script = std::move(*bytes);
    } else {
        std::fprintf(stderr, "pack_assets: warning: no bridge script%s%s; the global script hash is that of an "
                             "empty script\n",
                     options->bridge_script ? " at " : "", options->bridge_script ? options->bridge_script->c_str() : "");
    }
    std::string const global_hash = tovi::assets::script_hash_source(bridge_script);

    if (!write_file(options->output, generate_source(assets, global_hash, page_hashes))) {
        std::fprintf(stderr, "pack_assets: cannot write %s\n", options->output.c_str());
        return 1;
    }
    std::string manifest;
    for (auto const& asset : assets)
        manifest += asset.key + "\t" + asset.content_type + "\t" + asset.source.string() + "\n";
    if (!write_file(options->manifest, manifest)) {
        std::fprintf(stderr, "pack_assets: cannot write %s\n", options->manifest.c_str());
        return 1;
    }

    bool saw_script = false;
    for (auto const& asset : assets) {
        std::printf("embedded %-32s %8zu bytes, %7zu compressed\n", asset.key.c_str(), asset.bytes.size(),
                    asset.compressed.size());
        if (asset.content_type == "text/javascript" && asset.key.starts_with("/assets/")) {
            std::printf("interface script %s: %zu bytes before compression\n", asset.key.c_str(), asset.bytes.size());
            saw_script = true;
        }
    }
    if (!saw_script)
        std::printf("interface script: none (the page is the placeholder)\n");
    return 0;
}
