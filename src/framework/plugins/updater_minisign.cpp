/*
 * Turns the key and signature texts into fixed-size byte arrays and checks a file against them
 * with libsodium. Both parsers accept a plain or a base64-wrapped form, bring it down to the
 * base64 lines inside and test the decoded lengths before copying any bytes. verify_file then
 * needs two signatures to hold: one over the file or its hash, and one over the first signature
 * together with the trusted comment. The results own their bytes, so the parsed texts may go away
 * afterwards.
 */
#include "framework/plugins/updater_minisign.h"

#include "framework/base64.h"
#include "framework/text.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sodium.h>
#include <vector>

namespace tovi::framework::updater {

namespace {

using text::trim;

// The non-empty lines, split at line feeds; a carriage return before a line feed goes with
// it. Nothing else is trimmed: the trusted comment is signed with every character it ends in.
std::vector<std::string_view> lines_of(std::string_view text)
{
    // The views point into the given text, which must outlive them. Blank lines are dropped, so an
    // index counts the lines with content: "a\r\n\r\nb" gives "a" and "b".
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool ensure_sodium()
{
    // Safe to call again: libsodium sets itself up once and reports 1 afterwards.
    return sodium_init() >= 0;
}

}

std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view setting)
{
    std::string key_line(trim(setting));
    // A bare key line is valid base64 as well, so decoding alone does not tell the two forms
    // apart. The comment inside the decoded text does.
    if (auto file = decode_base64(key_line); file && file->find("untrusted comment:") != std::string::npos) {
        auto lines = lines_of(*file);
        if (lines.size() < 2)
            return std::unexpected(std::string("the updater's public key is not a minisign public key"));
        key_line = trim(lines[1]);
    }
    auto bytes = decode_base64(key_line);
    // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The copies below
    // rely on this length.
    if (!bytes || bytes->size() != 42 || bytes->compare(0, 2, "Ed") != 0)
        return std::unexpected(std::string("the updater's public key is not a minisign public key"));
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), bytes->data() + 2, 8);
    std::memcpy(key.key.data(), bytes->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> parse_signature(std::string_view text)
{
    std::string file(text);
    // Base64 has neither spaces nor colons, so finding this phrase means that the text is the
    // signature file itself.
    if (file.find("untrusted comment:") == std::string::npos) {
        auto decoded = decode_base64(trim(text));
        if (!decoded)
            return std::unexpected(std::string("the update's signature is not a minisign signature"));
        file = std::move(*decoded);
    }
    auto lines = lines_of(file);
    constexpr std::string_view TRUSTED = "trusted comment: ";
    // The four lines are the untrusted comment, the signature, the trusted comment and the global
    // signature. The count is tested first because the indexing depends on it.
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") || !lines[2].starts_with(TRUSTED))
        return std::unexpected(std::string("the update's signature is not a minisign signature"));
    // White space is never part of base64, so the two signature lines may carry some.
    auto signature_bytes = decode_base64(trim(lines[1]));
    auto global_bytes = decode_base64(trim(lines[3]));
    // The first signature is 2 + 8 + 64 = 74 bytes: algorithm, key id and Ed25519 signature. The
    // global one is the bare 64 bytes.
    if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes || global_bytes->size() != 64)
        return std::unexpected(std::string("the update's signature is not a minisign signature"));
    MinisignSignature signature;
    auto algorithm = signature_bytes->substr(0, 2);
    // The two markers differ only in the case of the second letter: ED signs the hash of the file,
    // Ed the file's own bytes.
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm != "Ed")
        return std::unexpected(std::string("the update's signature uses an unknown algorithm"));
    std::memcpy(signature.key_id.data(), signature_bytes->data() + 2, 8);
    std::memcpy(signature.signature.data(), signature_bytes->data() + 10, 64);
    // Copied into a string of its own, because the line is a view into the local file text.
    signature.trusted_comment = lines[2].substr(TRUSTED.size());
    std::memcpy(signature.global_signature.data(), global_bytes->data(), 64);
    return signature;
}

std::expected<void, std::string> verify_file(MinisignPublicKey const& key, MinisignSignature const& signature,
                                             std::filesystem::path const& file)
{
    if (!ensure_sodium())
        return std::unexpected(std::string("the signature library could not be initialised"));
    // The id only selects the key and gives a clearer error for a wrong one. The proof comes from
    // the signature checks below.
    if (signature.key_id != key.key_id)
        return std::unexpected(std::string("the update was signed with a different key than the updater's public key"));

    std::ifstream input(file, std::ios::binary);
    if (!input)
        return std::unexpected(std::string("the downloaded update could not be opened"));
    std::vector<unsigned char> message;
    // The prehashed form reads the file in blocks of 64 KiB and keeps 64 bytes of hash as the
    // message. The other form has to hold the whole file in memory.
    if (signature.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        std::vector<char> block(1 << 16);
        while (input) {
            input.read(block.data(), static_cast<std::streamsize>(block.size()));
            // The last, short read sets the fail bit but still delivers bytes, so the count
            // decides and not the stream's state. A file of 150,000 bytes is hashed as 65,536,
            // 65,536 and 18,928.
            auto count = input.gcount();
            if (count > 0)
                crypto_generichash_update(&state, reinterpret_cast<unsigned char const*>(block.data()),
                                          static_cast<unsigned long long>(count));
        }
        message.resize(crypto_generichash_BYTES_MAX);
        crypto_generichash_final(&state, message.data(), message.size());
    } else {
        message.assign(std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>());
    }
    // Tests bad and not fail, because the loop above ends with the fail bit set on a normal end of
    // file.
    if (input.bad())
        return std::unexpected(std::string("the downloaded update could not be read"));

    if (crypto_sign_verify_detached(signature.signature.data(), message.data(), message.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the update's signature does not match its content"));

    // The signed bytes are the 64 of the first signature followed directly by the comment; a
    // comment of 20 bytes makes 84. This binds the comment to this signature, so it cannot be
    // moved to another one.
    std::vector<unsigned char> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
        return std::unexpected(std::string("the update's trusted comment signature does not match"));
    return {};
}

}
