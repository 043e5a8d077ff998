#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace velmora::stores::testing {

// A certificate authority and one server certificate made for this test run (never stored): the
// server certificate names every store host (and any host under the App Store image domain),
// localhost and 127.0.0.1, so the loopback fakes pass the client's real certificate checks.
struct TestCertificates {
    std::string ca_pem;
    X509* server_cert = nullptr;
    EVP_PKEY* server_key = nullptr;
};

// Made once per process, on first use.
const TestCertificates& test_certificates();

// A second authority and a server certificate it signed, which the client does not trust.
const TestCertificates& untrusted_certificates();

}  // namespace velmora::stores::testing
