#include "core/config.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

TEST(Config, DownloadsWaitTwoMinutesForDataUnlessTestsSayOtherwise) {
    using namespace std::chrono_literals;
    EXPECT_EQ(zuvek::config::DOWNLOAD_NO_DATA_LIMIT(), 120s);
    zuvek::config::set_download_no_data_limit(3s);
    EXPECT_EQ(zuvek::config::DOWNLOAD_NO_DATA_LIMIT(), 3s);
    zuvek::config::set_download_no_data_limit(120s);
}

#ifdef _WIN32
TEST(ConfigDeathTest, TheDownloadWaitForDataComesFromTheEnvironment) {
    GTEST_SKIP() << "setenv is POSIX";
}
#else
// The settings are read once per process, so each value is read by a process of its own.
TEST(ConfigDeathTest, TheDownloadWaitForDataComesFromTheEnvironment) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, int> cases[] = {{"7", 7}, {"0", 120}, {"-5", 120}, {"soon", 120}};
    for (const auto& [value, seconds] : cases) {
        SCOPED_TRACE(value);
        ::setenv("ZUVEK_DOWNLOAD_NO_DATA_SECONDS", value, 1);
        EXPECT_EXIT(std::exit(static_cast<int>(zuvek::config::DOWNLOAD_NO_DATA_LIMIT().count())),
                    testing::ExitedWithCode(seconds), "");
    }
    ::unsetenv("ZUVEK_DOWNLOAD_NO_DATA_SECONDS");
}
#endif

}  // namespace
