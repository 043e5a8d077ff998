#pragma once

#include <array>

namespace velmora::engine {

// An Ed25519 public key (RFC 8032).
using PublicKey = std::array<unsigned char, 32>;

// This computer's Ed25519 signing key for the online service, made from a 32-byte seed.
struct DeviceKey {
    std::array<unsigned char, 32> seed{};
    PublicKey public_key{};
    std::array<unsigned char, 64> secret_key{};  // libsodium's form: seed then public key
};

}  // namespace velmora::engine
