#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

// Verification of minisign signatures (Ed25519 over the file, or over its BLAKE2b-512 hash
// in the prehashed "ED" form), as the updater checks every downloaded package.
namespace tovi::framework::updater {

struct MinisignPublicKey {
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 32> key {};
};

struct MinisignSignature {
    bool prehashed { false };
    std::array<unsigned char, 8> key_id {};
    std::array<unsigned char, 64> signature {};
    std::string trusted_comment;
    std::array<unsigned char, 64> global_signature {};
};

// `setting` is the base64 form of a public-key file (comment line and key line); the bare
// key line is accepted too.
std::expected<MinisignPublicKey, std::string> parse_public_key_setting(std::string_view setting);

// `text` is a signature file, or the base64 form of one.
std::expected<MinisignSignature, std::string> parse_signature(std::string_view text);

// Checks the signature of the file at `file` and of the trusted comment.
std::expected<void, std::string> verify_file(MinisignPublicKey const& key, MinisignSignature const& signature,
                                             std::filesystem::path const& file);

}
