#include "core/build_signature.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>
#include <system_error>

#include "platform/files.h"

namespace zuvek::build_signature {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t SIGNATURE_SIZE = 64;
constexpr std::string_view WHITE_SPACE = " \t\r\n";
constexpr std::string_view BASE64_DIGITS =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string_view trimmed(std::string_view text) {
    const auto begin = text.find_first_not_of(WHITE_SPACE);
    if (begin == std::string_view::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(WHITE_SPACE) - begin + 1);
}

bool ed25519_verifies(const std::string& key, const std::string& signature,
                      const std::string& message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> public_key(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()), key.size()),
        EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    EVP_MD_CTX_free);
    return public_key && context &&
           EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, public_key.get()) == 1 &&
           EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(),
                            reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

}  // namespace

std::optional<std::string> decode_base64(std::string_view text, std::size_t size) {
    text = trimmed(text);
    const std::size_t padding = (3 - size % 3) % 3;
    if (text.size() != (size + padding) / 3 * 4)
        return std::nullopt;
    std::string bytes;
    std::uint32_t bits = 0;
    int held = 0;
    for (const char c : text.substr(0, text.size() - padding)) {
        const auto digit = BASE64_DIGITS.find(c);
        if (digit == std::string_view::npos)
            return std::nullopt;
        bits = bits << 6 | static_cast<std::uint32_t>(digit);
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes.push_back(static_cast<char>(bits >> held & 0xff));
        }
    }
    // One spelling for each byte string: "=" padding, and zeros in the bits left over.
    if (text.substr(text.size() - padding) != std::string(padding, '=') ||
        (bits & ((1u << held) - 1)) != 0)
        return std::nullopt;
    return bytes;
}

std::optional<std::string> refusal(const fs::path& archive, std::string_view signature_file,
                                   std::string_view public_key) {
    const auto key = decode_base64(public_key, KEY_SIZE);
    if (!key)
        return "ключ проверки обновлений в сборке лаунчера не читается";
    const auto signature = decode_base64(signature_file, SIGNATURE_SIZE);
    if (!signature)
        return "файл подписи не содержит подписи Ed25519 в base64";
    std::error_code error;
    const auto size = fs::file_size(archive, error);
    if (!error && size > MAX_SIGNED_ARCHIVE)
        return "архив больше " + std::to_string(MAX_SIGNED_ARCHIVE >> 20) + " МБ";
    const auto content = platform::read_whole_file(archive);
    if (!content)
        return "архив не читается";
    if (!ed25519_verifies(*key, *signature, *content))
        return "подпись не подходит к архиву";
    return std::nullopt;
}

}  // namespace zuvek::build_signature
