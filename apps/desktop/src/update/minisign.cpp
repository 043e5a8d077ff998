/*
 * Reads minisign public keys and checks signature files against them with libsodium. Both kinds of
 * text are split into lines, the base64 lines are decoded to raw bytes, and fixed offsets in those
 * bytes give the algorithm, the key id and the key or signature. Verification runs from cheap
 * checks to costly ones: form, lengths, key id, then the signature over the data, and last the
 * signature over the trusted comment. The comment is handed back only when all of them pass.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "velmora/core/text/base64.hpp"

namespace velmora::desktop {

namespace {

// Minisign's base64, which a key given in the configuration may hold broken over lines.
std::optional<std::string> decode(std::string_view text) {
    return core::base64_decode(text, core::Base64Form::standard, "\r\n ");
}

// The lines are views into `text`, which must outlive them. A line break at the end adds no empty
// last line: "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto nl = text.find('\n');
        // On the last line `nl` is npos, and substr then takes all that is left.
        std::string_view line = text.substr(0, nl);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos)
            break;
        text.remove_prefix(nl + 1);
    }
    return lines;
}

}  // namespace

std::expected<MinisignKey, std::string> read_minisign_key(std::string_view text) {
    // A repeated call is harmless: sodium_init answers 1 when the library is already set up, and
    // only a negative value is a failure.
    if (sodium_init() < 0)
        return std::unexpected(std::string("no crypto library"));
    // `lines` below points into this string, so it has to live as long as they do.
    std::string file(text);
    if (!text.starts_with("untrusted comment:")) {
        auto decoded = decode(text);
        if (!decoded)
            return std::unexpected(std::string("the public key is not base64"));
        file = *decoded;
    }
    auto lines = lines_of(file);
    if (lines.size() < 2 || !lines[0].starts_with("untrusted comment:")) {
        return std::unexpected(std::string("the public key has no comment line"));
    }
    auto raw = decode(lines[1]);
    // 42 bytes are 2 of algorithm, 8 of key id and 32 of Ed25519 key, which is where the offsets 2
    // and 10 below come from.
    if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") {
        return std::unexpected(std::string("the public key line is not a minisign key"));
    }
    MinisignKey key;
    std::memcpy(key.id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<std::string, std::string> verify_minisign(const MinisignKey& key,
                                                        std::string_view signature_file,
                                                        std::string_view data) {
    if (sodium_init() < 0)
        return std::unexpected(std::string("no crypto library"));
    auto lines = lines_of(signature_file);
    if (lines.size() < 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment: ")) {
        return std::unexpected(std::string("the signature file is not in minisign form"));
    }
    auto sig = decode(lines[1]);
    // 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. The exact length is what
    // allows the fixed offsets below.
    if (!sig || sig->size() != 74) {
        return std::unexpected(std::string("the signature line is unreadable"));
    }
    std::string alg = sig->substr(0, 2);
    if (alg != "Ed" && alg != "ED") {
        return std::unexpected(std::string("the signature algorithm is unknown"));
    }
    if (std::memcmp(sig->data() + 2, key.id.data(), 8) != 0) {
        return std::unexpected(std::string("the signature was made with another key"));
    }
    const auto* signature = reinterpret_cast<const unsigned char*>(sig->data() + 10);
    int bad;
    // "ED" signs the 64-byte BLAKE2b hash of the data, "Ed" the data itself.
    if (alg == "ED") {
        unsigned char hash[crypto_generichash_BYTES_MAX];
        crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        bad = crypto_sign_verify_detached(signature, hash, sizeof hash, key.key.data());
    } else {
        bad = crypto_sign_verify_detached(signature,
                                          reinterpret_cast<const unsigned char*>(data.data()),
                                          data.size(), key.key.data());
    }
    if (bad != 0) {
        return std::unexpected(std::string("the signature does not match the file"));
    }
    std::string_view trusted = lines[2].substr(std::strlen("trusted comment: "));
    auto global = decode(lines[3]);
    if (!global || global->size() != 64) {
        return std::unexpected(std::string("the trusted comment's signature is unreadable"));
    }
    // The global signature covers the 64 raw signature bytes followed by the comment without its
    // "trusted comment: " prefix. This ties the comment to this one signature, so a comment taken
    // from another signature file does not verify.
    std::string signed_part(reinterpret_cast<const char*>(signature), 64);
    signed_part.append(trusted);
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(global->data()),
                                    reinterpret_cast<const unsigned char*>(signed_part.data()),
                                    signed_part.size(), key.key.data()) != 0) {
        return std::unexpected(std::string("the trusted comment's signature does not match"));
    }
    return std::string(trusted);
}

}  // namespace velmora::desktop
