/*
 * Wraps libsodium for talking to the online service: a SigningKey made from a seed signs requests
 * for this device, and verify_server_signature checks what the server signed. Keys, ids and
 * signatures travel as base64url text, while seeds are raw bytes. request_signing_text builds the
 * text that binds a request's method, path, time and body together.
 */
#include "velmora/engine/service/signing.hpp"

#include <sodium.h>

#include <stdexcept>

#include "velmora/core/text/base64.hpp"

namespace velmora::engine {
namespace {

// The static runs sodium_init once, even with several threads calling. It returns 1 when the
// library was already set up, so only a negative value is a failure.
void ensure_sodium() {
    static const bool ok = sodium_init() >= 0;
    if (!ok) {
        throw std::runtime_error("libsodium could not be set up");
    }
}

const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    ensure_sodium();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes_of(bytes), bytes.size());
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * sizeof digest);
    for (const unsigned char b : digest) {
        // High half first, so that the byte 0xa7 becomes "a7".
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0f]);
    }
    return out;
}

std::optional<PublicKey> public_key_from_text(std::string_view text) {
    const auto bytes = core::base64_decode(text, core::Base64Form::url);
    // The length must match exactly, since the copy below fills a fixed-size array.
    if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    PublicKey key{};
    std::copy(bytes->begin(), bytes->end(), key.begin());
    return key;
}

// The same seed gives the same key pair each time, so storing the seed is enough to keep the
// device's identity. A seed of another length gives nothing.
std::optional<SigningKey> SigningKey::from_seed(std::string_view seed) {
    ensure_sodium();
    if (seed.size() != crypto_sign_SEEDBYTES) {
        return std::nullopt;
    }
    SigningKey key;
    crypto_sign_seed_keypair(key.public_.data(), key.secret_.data(), bytes_of(seed));
    return key;
}

SigningKey SigningKey::generate() {
    ensure_sodium();
    std::string seed(crypto_sign_SEEDBYTES, '\0');
    randombytes_buf(seed.data(), seed.size());
    auto key = from_seed(seed);
    sodium_memzero(seed.data(), seed.size());
    // The seed has exactly the length from_seed asks for, so the optional is filled here.
    return *key;
}

std::string SigningKey::device_id() const {
    return core::base64_encode(public_, core::Base64Form::url);
}

// Recovers the seed from the secret key, which contains it in libsodium's format. The local buffer
// is wiped, but the returned string holds the seed in plain form.
std::string SigningKey::seed() const {
    unsigned char seed[crypto_sign_SEEDBYTES];
    crypto_sign_ed25519_sk_to_seed(seed, secret_.data());
    std::string out(reinterpret_cast<const char*>(seed), sizeof seed);
    sodium_memzero(seed, sizeof seed);
    return out;
}

std::string SigningKey::sign(std::string_view bytes) const {
    unsigned char signature[crypto_sign_BYTES];
    // No length is asked for: an Ed25519 signature fills the whole buffer.
    crypto_sign_detached(signature, nullptr, bytes_of(bytes), bytes.size(), secret_.data());
    return core::base64_encode(signature, core::Base64Form::url);
}

std::string request_signing_text(std::string_view method, std::string_view path,
                                 std::string_view x_time, std::string_view body_text) {
    std::string text;
    // 67 is three newlines plus the 64 hex digits of the body's hash.
    text.reserve(method.size() + path.size() + x_time.size() + 67);
    text.append(method).push_back('\n');
    text.append(path).push_back('\n');
    text.append(x_time).push_back('\n');
    // An empty body is hashed too, so the text has four lines in every case. No newline follows
    // the last one.
    text.append(sha256_hex(body_text));
    return text;
}

bool verify_server_signature(const std::optional<PublicKey>& key, std::string_view payload,
                             std::string_view signature) {
    if (!key) {
        return false;
    }
    const auto bytes = core::base64_decode(signature, core::Base64Form::url);
    // libsodium reads a fixed crypto_sign_BYTES from the pointer, so a shorter signature has to be
    // turned away before the call.
    if (!bytes || bytes->size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(bytes_of(*bytes), bytes_of(payload), payload.size(),
                                       key->data()) == 0;
}

}  // namespace velmora::engine
