// Certificates made by the test for the test zone's TLS: an authority, and a certificate for 127.0.0.1 (and
// "localhost") that it signs. The client is handed the authority as the one it trusts.
#pragma once

#include <string>

namespace quellix::test {

struct TestCertificates {
    /// The authority's certificate, PEM: what the client trusts.
    std::string authority_pem;
    /// The zone's certificate, PEM, signed by the authority.
    std::string zone_certificate_pem;
    /// The zone's private key, PEM.
    std::string zone_key_pem;
};

/// A fresh authority and zone certificate (ECDSA P-256), valid from an hour ago for a day. Throws when GnuTLS
/// cannot make them.
TestCertificates make_test_certificates();

}
