#include "core/build_signature.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/update_fixtures.h"

namespace {

namespace fs = std::filesystem;
namespace bs = zuvek::build_signature;
using zuvek::tls::SigningKey;

TEST(BuildSignatureBase64, OnlyTheOneSpellingOfExactlyTheWantedBytesIsRead) {
    struct Case {
        std::string text;
        std::size_t size;
        std::optional<std::string> bytes;
    };
    const std::vector<Case> cases = {
        {"TWFu", 3, "Man"},
        {"TWE=", 2, "Ma"},
        {"TQ==", 1, "M"},
        {"  TWE=\r\n", 2, "Ma"},  // a file's line end, as editors and `base64` leave one
        {"", 0, ""},
        {"TWE", 2, std::nullopt},    // padding left out
        {"TWE==", 2, std::nullopt},  // too much of it
        {"TWF=", 2, std::nullopt},   // bits left over that are not zero
        {"TW=u", 3, std::nullopt},   // padding inside
        {"TWFu", 2, std::nullopt},   // more bytes than wanted
        {"TQ==", 2, std::nullopt},   // fewer
        {"TW u", 3, std::nullopt},   // white space inside
        {"TW-u", 3, std::nullopt},   // the URL alphabet
        {"TWFuTWFu", 3, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bs::decode_base64(c.text, c.size), c.bytes) << '"' << c.text << '"';
}

TEST(BuildSignature, ConfirmsOnlyTheSignersSignatureOfTheWholeArchive) {
    zuvek::test::TempWorkDir work;
    const std::string archive = "PK\x03\x04 a launcher build, whole";
    zuvek::test::write_file("build.zip", archive);
    const auto key = SigningKey::generate();
    const auto signature = key.sign_base64(archive);
    auto tampered = archive;
    tampered.back() ^= 1;
    struct Case {
        std::string label;
        std::string signature_file;
        std::string public_key;
        std::optional<std::string> refusal;
    };
    const std::vector<Case> cases = {
        {"the signer's signature", signature, key.public_key_base64(), std::nullopt},
        {"with a line end", signature + "\n", key.public_key_base64(), std::nullopt},
        {"another key's signature", SigningKey::generate().sign_base64(archive),
         key.public_key_base64(), "подпись не подходит к архиву"},
        {"checked with another key", signature, SigningKey::generate().public_key_base64(),
         "подпись не подходит к архиву"},
        {"the signature of other bytes", key.sign_base64(tampered), key.public_key_base64(),
         "подпись не подходит к архиву"},
        {"a truncated signature", signature.substr(0, 80), key.public_key_base64(),
         "файл подписи не содержит подписи Ed25519 в base64"},
        {"an empty signature file", "", key.public_key_base64(),
         "файл подписи не содержит подписи Ed25519 в base64"},
        {"a key that is no key", signature, "not a key",
         "ключ проверки обновлений в сборке лаунчера не читается"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(bs::refusal("build.zip", c.signature_file, c.public_key), c.refusal) << c.label;
    EXPECT_EQ(bs::refusal("missing.zip", signature, key.public_key_base64()), "архив не читается");
    // Too large to be held for the check, and refused unread (a sparse file here).
    zuvek::test::write_file("huge.zip", "");
    fs::resize_file("huge.zip", bs::MAX_SIGNED_ARCHIVE + 1);
    EXPECT_EQ(bs::refusal("huge.zip", signature, key.public_key_base64()), "архив больше 512 МБ");
}

// What the README has a store operator run makes a key and signatures the launcher takes.
TEST(BuildSignature, TheOpensslLinesOfTheReadmeMakeWhatTheLauncherReads) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << "the lines are for a POSIX shell";
    zuvek::test::TempWorkDir work;
    const auto key = zuvek::test::update_signing_key_file().string();
    zuvek::test::write_file("zuvek_launcher_1.0.75.zip", "PK\x05\x06 a build");
    const auto shell = [](const std::string& line) {
        const auto result = zuvek::test::run_program("/bin/sh", {"-c", line});
        EXPECT_EQ(result.exit_status, 0) << line << ": " << result.err;
        return result.out;
    };

    const auto public_key =
        shell("openssl pkey -in '" + key + "' -pubout -outform DER | tail -c 32 | base64");
    shell("openssl pkeyutl -sign -rawin -inkey '" + key +
          "' -in zuvek_launcher_1.0.75.zip | base64 -w0 > zuvek_launcher_1.0.75.zip.sig");

    EXPECT_EQ(public_key, zuvek::test::update_signing_key().public_key_base64() + "\n");
    EXPECT_EQ(bs::refusal("zuvek_launcher_1.0.75.zip",
                          zuvek::test::read_file("zuvek_launcher_1.0.75.zip.sig"), public_key),
              std::nullopt);
}

}  // namespace
