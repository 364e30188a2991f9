#include "core/config.h"

#include <gtest/gtest.h>

namespace {

TEST(Config, BaseUrlLosesTrailingSlashes) {
    const std::string before = zuvek::config::BASE_URL();
    zuvek::config::set_base_url("https://127.0.0.1:9443//");
    EXPECT_EQ(zuvek::config::BASE_URL(), "https://127.0.0.1:9443");
    zuvek::config::set_base_url(before);
}

TEST(Config, ResendPasswordIsTheBuildSetting) {
    EXPECT_EQ(zuvek::config::RESEND_PASSWORD(), "blank_pwd_to_get_otps");
}

// The version is written once, in the build: the launcher's copy is the build's.
TEST(Config, LauncherVersionIsTheProjectVersion) {
    EXPECT_STREQ(zuvek::config::LAUNCHER_VERSION, ZUVEK_PROJECT_VERSION);
}

}  // namespace
