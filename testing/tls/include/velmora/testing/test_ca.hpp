#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

namespace velmora::testing {

// A certificate authority and one server certificate made for this test run (never stored): the
// server certificate names every store host (and any host under the App Store image domain), the
// online service's host, localhost and 127.0.0.1, so the loopback fakes of the store clients and
// of the online service pass the clients' real certificate checks.
struct TestCertificates {
    std::string ca_pem;
    X509* server_cert = nullptr;
    EVP_PKEY* server_key = nullptr;
};

// Made once per process, on first use.
const TestCertificates& test_certificates();

// A second authority and a server certificate it signed, which the client does not trust.
const TestCertificates& untrusted_certificates();

}  // namespace velmora::testing
