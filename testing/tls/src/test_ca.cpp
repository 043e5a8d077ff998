/*
 * Builds a throwaway certificate authority and a server certificate signed by it, using OpenSSL.
 * make() creates the self-signed authority first, signs the server certificate with its key, and
 * keeps only the authority's PEM text with the server's certificate and key. Each of the two
 * public functions holds its own set in a static, so the sets share no keys.
 */
#include "velmora/testing/test_ca.hpp"

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <stdexcept>
#include <string_view>

#include "velmora/stores/http/hosts.hpp"

namespace velmora::testing {
namespace {

// Throws on failure, so a caller of the public functions gets an exception and no half-built set.
void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test certificates: ") + what);
    }
}

EVP_PKEY* new_key() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    check(key != nullptr, "key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context tells OpenSSL whose key each identifier comes from: "hash" uses the subject,
    // "keyid" the issuer.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    check(ext != nullptr, "extension");
    // X509_add_ext stores a copy at the end of the list, so ext is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509* new_cert(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
               bool is_ca) {
    X509* cert = X509_new();
    check(cert != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, which extensions need.
    X509_set_version(cert, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clears the top bit, so a first byte of 0xff becomes 0x7f and the number encodes as positive
    // without an extra byte.
    serial[0] &= 0x7f;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
    BN_free(bn);
    // Valid from an hour ago, so a slightly slow clock still accepts it, until seven days from
    // now.
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    // Without an issuer the certificate names itself, and the caller passes its own key to sign
    // with.
    X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
    X509* signer = issuer != nullptr ? issuer : cert;
    // Must come before the authority identifier: a self-signed certificate looks up its own
    // subject identifier there.
    add_extension(cert, signer, NID_subject_key_identifier, "hash");
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
    if (is_ca) {
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        const auto& h = stores::store_hosts;
        std::string names = "DNS:localhost,IP:127.0.0.1";
        for (const std::string_view host : {h.apple_web, h.apple_itunes, h.apple_hints, h.play_web,
                                            h.play_image, h.proxy_check}) {
            names += ",DNS:" + std::string(host);
        }
        // The wildcard stands for one label, so it matches hosts directly under the domain.
        names += ",DNS:*." + std::string(h.apple_image_domain);
        names += ",DNS:" + std::string(stores::service_host);
        add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert, signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert, signer, NID_subject_alt_name, names);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    check(X509_sign(cert, issuer_key, EVP_sha256()) > 0, "signature");
    return cert;
}

std::string to_pem(X509* cert) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, cert);
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // The bytes belong to the BIO, so they are copied before it is freed.
    std::string pem(data, static_cast<std::size_t>(length));
    BIO_free(bio);
    return pem;
}

TestCertificates make(const char* ca_name) {
    EVP_PKEY* ca_key = new_key();
    X509* ca = new_cert(ca_key, ca_name, nullptr, ca_key, true);
    TestCertificates certs;
    certs.ca_pem = to_pem(ca);
    certs.server_key = new_key();
    certs.server_cert = new_cert(certs.server_key, "velmora test server", ca, ca_key, false);
    // Nothing needs the authority's objects once the server certificate is signed; clients get the
    // PEM text.
    X509_free(ca);
    EVP_PKEY_free(ca_key);
    return certs;
}

}  // namespace

const TestCertificates& test_certificates() {
    // Initialised once even when threads race; if make() throws, the next call tries again.
    static const TestCertificates certs = make("velmora test authority");
    return certs;
}

const TestCertificates& untrusted_certificates() {
    static const TestCertificates certs = make("someone else's authority");
    return certs;
}

}  // namespace velmora::testing
