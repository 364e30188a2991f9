#include "tls/signing.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#endif

namespace zuvek::tls {
namespace {

namespace fs = std::filesystem;

void check(bool ok, const std::string& what) {
    if (!ok)
        throw std::runtime_error("signing key: " + what);
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    std::string text(4 * ((size + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                       static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

using File = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

// A new file only the owner may read, made so from the start. Windows gives a new file its
// folder's permissions.
File create_private(const fs::path& file) {
#ifdef _WIN32
    return File(std::fopen(file.string().c_str(), "wb"), std::fclose);
#else
    const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return File(descriptor < 0 ? nullptr : ::fdopen(descriptor, "wb"), std::fclose);
#endif
}

}  // namespace

SigningKey::SigningKey(EVP_PKEY* key) : key_(key, EVP_PKEY_free) {}

SigningKey SigningKey::generate() {
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    check(key != nullptr, "cannot make an Ed25519 key");
    return SigningKey(key);
}

SigningKey SigningKey::load(const fs::path& file) {
    File in(std::fopen(file.string().c_str(), "rb"), std::fclose);
    check(in != nullptr, "cannot read " + file.string());
    EVP_PKEY* key = PEM_read_PrivateKey(in.get(), nullptr, nullptr, nullptr);
    SigningKey signing(key);
    check(key != nullptr && EVP_PKEY_get_id(key) == EVP_PKEY_ED25519,
          file.string() + " holds no Ed25519 private key");
    return signing;
}

SigningKey SigningKey::load_or_create(const fs::path& file) {
    if (fs::exists(file))
        return load(file);
    auto key = generate();
    key.save_new(file);
    return key;
}

void SigningKey::save_new(const fs::path& file) const {
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    File out = create_private(file);
    check(out != nullptr, "cannot create " + file.string());
    check(PEM_write_PrivateKey(out.get(), key_.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1 &&
              std::fflush(out.get()) == 0,
          "cannot write " + file.string());
}

std::string SigningKey::public_key_base64() const {
    unsigned char bytes[32];
    std::size_t size = sizeof bytes;
    check(EVP_PKEY_get_raw_public_key(key_.get(), bytes, &size) == 1 && size == sizeof bytes,
          "no public key");
    return base64(bytes, size);
}

std::string SigningKey::sign_base64(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t size = sizeof signature;
    check(context &&
              EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) == 1 &&
              EVP_DigestSign(context.get(), signature, &size,
                             reinterpret_cast<const unsigned char*>(message.data()),
                             message.size()) == 1,
          "cannot sign");
    return base64(signature, size);
}

std::string SigningKey::sign_file_base64(const fs::path& file) const {
    std::ifstream in(file, std::ios::binary);
    check(in.good(), "cannot read " + file.string());
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return sign_base64(content);
}

}  // namespace zuvek::tls
