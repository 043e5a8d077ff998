/*
 * Pins down the texts and lengths the signing code must produce, since both ends of a request have
 * to agree on them to the byte.
 */
#include "velmora/engine/service/signing.hpp"

#include <gtest/gtest.h>

namespace velmora::engine {
namespace {

TEST(Signing, Sha256HexOfKnownTexts) {
    EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The lengths follow from base64url without padding: 32 key bytes take 43 characters and 64
// signature bytes take 86. A key rebuilt from its seed must give the same id, and a seed of the
// wrong length gives no key.
TEST(Signing, DeviceIdIsThePublicKeyAndSignaturesVerify) {
    const auto key = SigningKey::from_seed(std::string(32, '\x07')).value();
    const std::string id = key.device_id();
    ASSERT_EQ(id.size(), 43u);
    EXPECT_EQ(public_key_from_text(id), key.public_key());
    EXPECT_EQ(SigningKey::from_seed(key.seed())->device_id(), id);
    EXPECT_EQ(SigningKey::from_seed("short"), std::nullopt);

    const std::string signature = key.sign("payload");
    ASSERT_EQ(signature.size(), 86u);
    const auto other = SigningKey::generate();
    struct Case {
        const char* what;
        std::optional<PublicKey> key;
        std::string payload;
        std::string signature;
        bool ok;
    };
    // A row changes one input of the valid case. The padded row adds the two signs that 64 bytes
    // would get in padded base64, and is still refused. Cutting to 84 characters leaves 63 bytes,
    // and the last row has the right length but characters outside the alphabet.
    const Case cases[] = {
        {"valid", key.public_key(), "payload", signature, true},
        {"other payload", key.public_key(), "payload!", signature, false},
        {"other key", other.public_key(), "payload", signature, false},
        {"no key", std::nullopt, "payload", signature, false},
        {"padded", key.public_key(), "payload", signature + "==", false},
        {"short", key.public_key(), "payload", signature.substr(0, 84), false},
        {"not base64url", key.public_key(), "payload", std::string(86, '*'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verify_server_signature(c.key, c.payload, c.signature), c.ok) << c.what;
    }
}

// The method, the target with its query, the time in milliseconds and a SHA-256 in hex are joined
// by line feeds. One more at the end would change the signed bytes.
TEST(Signing, RequestTextIsFourLinesWithoutAFinalLineFeed) {
    EXPECT_EQ(
        request_signing_text("GET", "/v1/pool/app/1/keywords?country=us", "1700000000123", ""),
        "GET\n/v1/pool/app/1/keywords?country=us\n1700000000123\n"
        "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace velmora::engine
