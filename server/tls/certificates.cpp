#include "tls/certificates.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace zuvek::tls {
namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using CertPtr = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* what) {
    if (!ok)
        throw std::runtime_error(std::string("certificate generation failed: ") + what);
}

KeyPtr new_key() {
#ifdef _WIN32
    // Windows' chain check under wine now and then calls a valid ECDSA signature invalid
    // (CERT_TRUST_IS_NOT_SIGNATURE_VALID); it always takes RSA ones.
    KeyPtr key(EVP_RSA_gen(2048), EVP_PKEY_free);
#else
    KeyPtr key(EVP_EC_gen("P-256"), EVP_PKEY_free);
#endif
    check(key != nullptr, "key");
    return key;
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

CertPtr new_cert(EVP_PKEY* key, const char* common_name, long serial, X509* issuer,
                 EVP_PKEY* issuer_key) {
    CertPtr cert(X509_new(), X509_free);
    check(cert != nullptr, "certificate");
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 825);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    if (issuer) {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,digitalSignature");
        add_extension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        add_extension(cert.get(), signer, NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1");
    } else {
        add_extension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        add_extension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
        add_extension(cert.get(), signer, NID_subject_key_identifier, "hash");
    }
    check(X509_sign(cert.get(), issuer_key, EVP_sha256()) > 0, "signature");
    return cert;
}

template <typename Write>
void write_pem(const std::filesystem::path& path, Write write) {
    std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path.string().c_str(), "wb"),
                                                       std::fclose);
    check(file != nullptr, "open file");
    check(write(file.get()) == 1, "write file");
}

}  // namespace

CertificateFiles generate_loopback_certificates(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    KeyPtr ca_key = new_key();
    CertPtr ca = new_cert(ca_key.get(), "Zuvek loopback CA", 1, nullptr, ca_key.get());
    KeyPtr server_key = new_key();
    CertPtr server = new_cert(server_key.get(), "localhost", 2, ca.get(), ca_key.get());

    CertificateFiles files{folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
    write_pem(files.ca_cert, [&](FILE* f) { return PEM_write_X509(f, ca.get()); });
    write_pem(files.server_cert, [&](FILE* f) { return PEM_write_X509(f, server.get()); });
    write_pem(files.server_key, [&](FILE* f) {
        return PEM_write_PrivateKey(f, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    std::filesystem::permissions(
        files.server_key, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return files;
}

}  // namespace zuvek::tls
