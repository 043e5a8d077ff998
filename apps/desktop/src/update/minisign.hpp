#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace velmora::desktop {

// A minisign public key: its key id and Ed25519 key.
struct MinisignKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the standard base64 of its key file (comment line and key line),
// or the key file's text itself.
std::expected<MinisignKey, std::string> read_minisign_key(std::string_view text);

// Checks a minisign signature file (untrusted comment, signature, trusted comment, global
// signature) over `data` with `key`: the key id must match, the signature (plain "Ed" or
// prehashed "ED") must verify, and so must the global signature over the trusted comment.
// Answers the trusted comment (what the signer vouches for besides the file).
std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        std::string_view signature_file,
                                                        std::string_view data);

}  // namespace velmora::desktop
