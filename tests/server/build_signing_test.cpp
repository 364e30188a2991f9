// The store signs the launcher builds it serves with a key pair of its own data folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/build_signature.h"
#include "store_fixture.h"
#include "support/update_fixtures.h"
#include "tls/signing.h"

namespace zuvek::test {
namespace {

namespace fs = std::filesystem;

class BuildSigningTest : public StoreTest {
  protected:
    // The build the store announces, and the signature file beside it.
    std::pair<http::Response, http::Response> download_build() {
        const auto path =
            body(call("GET", "/launcher/version/"))["download_url"].get<std::string>();
        return {call("GET", path), call("GET", path + ".sig")};
    }

    // Whether `signature` is the one of `archive` by `public_key`.
    bool verifies(const std::string& archive, const std::string& signature,
                  const std::string& public_key) {
        const auto file = write_file("downloaded.zip", archive);
        return !build_signature::refusal(file, signature, public_key);
    }
};

TEST_F(BuildSigningTest, EveryBuildItServesHasItsSignatureBeside) {
    options.launcher_version = "1.0.75";
    options.launcher_build = write_file("build.zip", make_zip({{"zuvek-launcher", "new build"}}));
    restart();
    const auto public_key = server_->update_public_key();

    const auto [build, signature] = download_build();
    ASSERT_EQ(build.status, 200);
    ASSERT_EQ(signature.status, 200);
    EXPECT_TRUE(verifies(build.body, signature.body, public_key));
    EXPECT_FALSE(verifies(build.body + "x", signature.body, public_key));
    EXPECT_FALSE(
        verifies(build.body, signature.body, tls::SigningKey::generate().public_key_base64()));
    // The key pair stays in the data folder, the private half for the owner alone.
    const auto key_file = data() / "update-key.pem";
    EXPECT_EQ(tls::SigningKey::load(key_file).public_key_base64(), public_key);
    EXPECT_EQ(fs::status(key_file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A new build at the next start is signed with the same key.
    options.launcher_version = "1.0.76";
    options.launcher_build = write_file("build.zip", make_zip({{"zuvek-launcher", "newer build"}}));
    restart();
    EXPECT_EQ(server_->update_public_key(), public_key);
    const auto [newer, newer_signature] = download_build();
    EXPECT_TRUE(verifies(newer.body, newer_signature.body, public_key));
    EXPECT_FALSE(verifies(build.body, newer_signature.body, public_key));
}

// A key already in the data folder, as an operator or a test puts it there, signs the builds.
TEST_F(BuildSigningTest, AKeyAlreadyInTheDataFolderSignsTheBuilds) {
    fs::copy_file(update_signing_key_file(), data() / "update-key.pem",
                  fs::copy_options::overwrite_existing);
    options.launcher_build = write_file("build.zip", make_zip({{"zuvek-launcher", "build"}}));
    restart();

    EXPECT_EQ(server_->update_public_key(), update_signing_key().public_key_base64());
    const auto [build, signature] = download_build();
    EXPECT_EQ(signature.body, update_signature(build.body) + "\n");
}

}  // namespace
}  // namespace zuvek::test
