// The test's certificates, made with GnuTLS.
#include "support/test_zone/test_certificate.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <array>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>

namespace quellix::test {

namespace {

void check(int code, char const* what)
{
    if (code < 0)
        throw std::runtime_error(std::string("test certificate: ") + what + ": " + gnutls_strerror(code));
}

struct Key {
    gnutls_x509_privkey_t key { nullptr };
    Key()
    {
        check(gnutls_x509_privkey_init(&key), "key");
        check(gnutls_x509_privkey_generate(key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0),
            "key generation");
    }
    ~Key() { gnutls_x509_privkey_deinit(key); }
    Key(Key const&) = delete;
    Key& operator=(Key const&) = delete;
};

struct Certificate {
    gnutls_x509_crt_t certificate { nullptr };
    Certificate() { check(gnutls_x509_crt_init(&certificate), "certificate"); }
    ~Certificate() { gnutls_x509_crt_deinit(certificate); }
    Certificate(Certificate const&) = delete;
    Certificate& operator=(Certificate const&) = delete;
};

std::string pem_of(gnutls_datum_t datum)
{
    std::string text(reinterpret_cast<char const*>(datum.data), datum.size);
    gnutls_free(datum.data);
    return text;
}

void describe(Certificate& made, Key& key, char const* name, unsigned char serial)
{
    std::time_t const now = std::time(nullptr);
    check(gnutls_x509_crt_set_version(made.certificate, 3), "version");
    std::array<unsigned char, 2> const number { 0x01, serial };
    check(gnutls_x509_crt_set_serial(made.certificate, number.data(), number.size()), "serial");
    check(gnutls_x509_crt_set_activation_time(made.certificate, now - 3600), "activation");
    check(gnutls_x509_crt_set_expiration_time(made.certificate, now + 86400), "expiration");
    check(gnutls_x509_crt_set_dn_by_oid(made.certificate, GNUTLS_OID_X520_COMMON_NAME, 0, name, std::strlen(name)),
        "name");
    check(gnutls_x509_crt_set_key(made.certificate, key.key), "public key");
}

}

TestCertificates make_test_certificates()
{
    Key authority_key;
    Certificate authority;
    describe(authority, authority_key, "quellix test authority", 1);
    check(gnutls_x509_crt_set_basic_constraints(authority.certificate, 1, -1), "authority constraints");
    check(gnutls_x509_crt_set_key_usage(authority.certificate, GNUTLS_KEY_KEY_CERT_SIGN | GNUTLS_KEY_CRL_SIGN),
        "authority usage");
    check(gnutls_x509_crt_sign2(authority.certificate, authority.certificate, authority_key.key, GNUTLS_DIG_SHA256, 0),
        "authority signature");

    Key zone_key;
    Certificate zone;
    describe(zone, zone_key, "quellix test zone", 2);
    check(gnutls_x509_crt_set_basic_constraints(zone.certificate, 0, -1), "zone constraints");
    check(gnutls_x509_crt_set_key_usage(zone.certificate, GNUTLS_KEY_DIGITAL_SIGNATURE), "zone usage");
    check(gnutls_x509_crt_set_key_purpose_oid(zone.certificate, GNUTLS_KP_TLS_WWW_SERVER, 0), "zone purpose");
    std::array<unsigned char, 4> const loopback { 127, 0, 0, 1 };
    check(gnutls_x509_crt_set_subject_alt_name(
              zone.certificate, GNUTLS_SAN_IPADDRESS, loopback.data(), loopback.size(), GNUTLS_FSAN_APPEND),
        "zone address");
    check(
        gnutls_x509_crt_set_subject_alt_name(zone.certificate, GNUTLS_SAN_DNSNAME, "localhost", 9, GNUTLS_FSAN_APPEND),
        "zone name");
    check(gnutls_x509_crt_sign2(zone.certificate, authority.certificate, authority_key.key, GNUTLS_DIG_SHA256, 0),
        "zone signature");

    TestCertificates made;
    gnutls_datum_t datum {};
    check(gnutls_x509_crt_export2(authority.certificate, GNUTLS_X509_FMT_PEM, &datum), "authority export");
    made.authority_pem = pem_of(datum);
    check(gnutls_x509_crt_export2(zone.certificate, GNUTLS_X509_FMT_PEM, &datum), "zone export");
    made.zone_certificate_pem = pem_of(datum);
    check(gnutls_x509_privkey_export2(zone_key.key, GNUTLS_X509_FMT_PEM, &datum), "key export");
    made.zone_key_pem = pem_of(datum);
    return made;
}

}
