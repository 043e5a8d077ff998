#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "velmora/engine/host/device_key.hpp"

namespace velmora::engine {

// The SHA-256 of the bytes as 64 lower-case hexadecimal characters.
std::string sha256_hex(std::string_view bytes);

// The key from its 43-character base64url form; none when it does not decode to 32 bytes.
std::optional<PublicKey> public_key_from_text(std::string_view text);

// An Ed25519 signing key. The seed is what the keychain keeps; the rest is derived from it.
class SigningKey {
  public:
    // The key of a 32-byte seed; none for any other length.
    static std::optional<SigningKey> from_seed(std::string_view seed);
    // A key from fresh random bytes (tests and first start).
    static SigningKey generate();

    const PublicKey& public_key() const { return public_; }
    // The id under which the online service knows this device: the public key in base64url
    // without padding (43 characters).
    std::string device_id() const;
    std::string seed() const;
    // The 64-byte signature of the bytes in base64url without padding (86 characters).
    std::string sign(std::string_view bytes) const;

  private:
    SigningKey() = default;
    PublicKey public_{};
    std::array<unsigned char, 64> secret_{};
};

// The text a signed request signs: method, path (query included), the "x-time" value and the
// SHA-256 hex of the body text, joined by line feeds, no line feed at the end.
std::string request_signing_text(std::string_view method, std::string_view path,
                                 std::string_view x_time, std::string_view body_text);

// Whether `signature` (base64url without padding, 64 bytes) is a valid Ed25519 signature of the
// payload's bytes under `key`. False without a key.
bool verify_server_signature(const std::optional<PublicKey>& key, std::string_view payload,
                             std::string_view signature);

}  // namespace velmora::engine
