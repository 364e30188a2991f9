#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;

// Ed25519 signatures of launcher builds, as the store makes them: over the whole archive, kept
// beside it in base64 as "{archive}.sig". Shared by the stand-in server and the tests.
namespace zuvek::tls {

class SigningKey {
  public:
    static SigningKey generate();
    // Reads the PEM private key at `file`. Throws std::runtime_error when it holds no Ed25519
    // private key.
    static SigningKey load(const std::filesystem::path& file);
    // The key at `file`; a new one is made and written there first, readable by the owner only,
    // when the file does not exist.
    static SigningKey load_or_create(const std::filesystem::path& file);

    // The public key's 32 bytes in base64, as the launcher's build setting takes it.
    std::string public_key_base64() const;
    // The signature of `message` in base64, as a ".sig" file holds it.
    std::string sign_base64(std::string_view message) const;
    std::string sign_file_base64(const std::filesystem::path& file) const;

  private:
    explicit SigningKey(EVP_PKEY* key);
    void save_new(const std::filesystem::path& file) const;

    std::shared_ptr<EVP_PKEY> key_;
};

}  // namespace zuvek::tls
