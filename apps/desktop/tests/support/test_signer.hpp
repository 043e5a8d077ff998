/*
 * Makes an Ed25519 key pair for each signer and writes its public key and signatures as minisign
 * text. The same id bytes go into the key and into each signature, which ties the two together.
 * One secret key makes both signatures of a file: the one over the data and the one over that
 * signature with its trusted comment.
 */
#pragma once
// Minisign keys and signatures made by the tests, for the updater's checks and the suite's
// install-and-restart.

#include <sodium.h>

#include <cstdlib>
#include <string>
#include <string_view>

namespace velmora::desktop::testing {

inline std::string b64(std::string_view bytes) {
    // The encoded length counts the terminating zero, which the resize below drops: 3 bytes need a
    // buffer of 5 and leave 4 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}

// A minisign key pair made for this test run.
struct TestSigner {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    std::string id = std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8);

    TestSigner() {
        // sodium_init answers 1 when the library is already set up, so a second signer passes
        // here; only a negative value is a failure.
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(pk, sk);
    }
    // The configured form: base64 of the key file's two lines.
    std::string public_key() const {
        // The comment shows the id as a little-endian number: bytes 01 to 08 read
        // 0807060504030201.
        std::string file = "untrusted comment: minisign public key 0807060504030201\n" +
                           b64("Ed" + id + std::string(reinterpret_cast<const char*>(pk), 32)) +
                           "\n";
        return b64(file);
    }
    std::string sign(std::string_view data, bool prehashed = true,
                     std::string trusted = "timestamp:1 file:velmora") const {
        std::string message(data);
        // The 64-byte BLAKE2b hash is signed in place of the data, and the mark below becomes ED
        // instead of Ed.
        if (prehashed) {
            unsigned char hash[crypto_generichash_BYTES_MAX];
            crypto_generichash(hash, sizeof hash,
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
        }
        unsigned char sig[64];
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()),
                             message.size(), sk);
        std::string sig_text(reinterpret_cast<const char*>(sig), 64);
        // Covers the 64 raw signature bytes and then the trusted comment, so changing either one
        // breaks this signature.
        std::string global_in = sig_text + trusted;
        unsigned char global[64];
        crypto_sign_detached(global, nullptr,
                             reinterpret_cast<const unsigned char*>(global_in.data()),
                             global_in.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" +
               b64((prehashed ? "ED" : "Ed") + id + sig_text) + "\ntrusted comment: " + trusted +
               "\n" + b64(std::string(reinterpret_cast<const char*>(global), 64)) + "\n";
    }
};

}  // namespace velmora::desktop::testing
