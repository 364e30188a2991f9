#pragma once

#include <filesystem>
#include <string>

// A throw-away certificate authority and a server certificate it signed, for loopback servers
// (the stand-in store server on first start, and the tests' own HTTPS servers).
namespace zuvek::tls {

struct CertificateFiles {
    std::filesystem::path ca_cert;      // PEM: the CA a client must trust
    std::filesystem::path server_cert;  // PEM: valid for localhost and 127.0.0.1
    std::filesystem::path server_key;   // PEM: private key, readable by the owner only
};

// Writes ca.pem, server.pem and server-key.pem into `folder` (created when missing).
// Throws std::runtime_error when OpenSSL or the file system fails.
CertificateFiles generate_loopback_certificates(const std::filesystem::path& folder);

}  // namespace zuvek::tls
