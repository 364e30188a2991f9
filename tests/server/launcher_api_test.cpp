#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/api.h"
#include "core/config.h"
#include "store_fixture.h"

namespace zuvek::test {
namespace {

using testing::HasSubstr;

// The launcher's own API module against the stand-in: what the screens do, end to end.
class LauncherApiTest : public StoreTest {
  protected:
    LauncherApiTest() { api::set_token(std::nullopt); }
    ~LauncherApiTest() override { api::set_token(std::nullopt); }

    static long status_of(const std::function<void()>& call) {
        try {
            call();
        } catch (const http::HttpError& error) {
            return error.status();
        }
        return 0;
    }

    static std::string read_all(http::StreamedResponse& stream) {
        std::string body;
        while (stream.read_chunk(body, 16384)) {
        }
        return body;
    }
};

TEST_F(LauncherApiTest, PlayerSession) {
    ConsoleCapture console;
    EXPECT_EQ(api::get_launcher_version().latest_version, config::LAUNCHER_VERSION);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(status_of([] { api::get_games(); }), 401);

    const auto user = api::login("player", "player123");
    EXPECT_EQ(user["username"], "player");
    EXPECT_EQ(user["is_admin"], false);
    EXPECT_EQ(api::get_games().size(), 6u);
    EXPECT_EQ(api::get_library().size(), 2u);

    api::add_game_to_library(2);
    try {
        api::add_game_to_library(2);
        ADD_FAILURE() << "a second purchase went through";
    } catch (const http::HttpError& error) {
        EXPECT_EQ(error.status(), 400);
        EXPECT_THAT(nlohmann::json::parse(error.body())["detail"].get<std::string>(),
                    HasSubstr("уже в библиотеке"));
    }

    auto download = api::download_game(2);
    EXPECT_THAT(download->headers().at("Content-Disposition"),
                HasSubstr("filename=\"PixelSiege.zip\""));
    const std::string package = read_all(*download);
    EXPECT_EQ(download->headers().at("content-length"), std::to_string(package.size()));

    api::update_avatar(write_file("face.png", png_picture()));
    EXPECT_THAT(api::get_me().avatar_path.value_or(""), testing::StartsWith("storage/avatars/"));
    EXPECT_EQ(api::get_my_published_games().at(0).title, "Neon Drift");

    api::logout();
    EXPECT_FALSE(api::TOKEN());
}

TEST_F(LauncherApiTest, RegistrationWithTheLaunchersResendPassword) {
    api::register_("fresh@example.org", "fresh", "secret1");
    api::register_("fresh@example.org", "fresh", config::RESEND_PASSWORD());
    api::verify_email("fresh@example.org", mailed_code("fresh@example.org"));
    EXPECT_EQ(api::login("fresh@example.org", "secret1")["username"], "fresh");
}

TEST_F(LauncherApiTest, SubmissionModerationAndUpdate) {
    api::login("player", "player123");
    api::submit_game("Comet Run", "Бегите по хвосту кометы.", 0,
                     write_file("CometRun.exe", "#!/bin/sh\n"),
                     write_file("cover.png", png_picture()));
    const auto mine = api::get_my_submissions();
    ASSERT_EQ(mine.size(), 2u);
    EXPECT_EQ(mine[1].status, "pending");

    EXPECT_EQ(status_of([] { api::list_pending(); }), 403);
    api::login("admin", "admin123");
    const auto waiting = api::list_pending();
    ASSERT_EQ(waiting.size(), 2u);
    const long long update = waiting[0].id.value(), comet = waiting[1].id.value();
    auto file = api::download_submission(comet);
    EXPECT_THAT(file->headers().at("content-disposition"), HasSubstr("CometRun.exe"));
    EXPECT_EQ(read_all(*file), "#!/bin/sh\n");
    EXPECT_TRUE(api::preview_submission(comet)["entries"].is_null());
    api::approve_submission(update);
    api::approve_submission(comet);
    EXPECT_TRUE(api::list_pending().empty());

    api::login("player", "player123");
    const auto games = api::get_games();
    ASSERT_EQ(games.size(), 7u);
    EXPECT_EQ(games[0].version, "1.1");
    EXPECT_EQ(games[6].title, "Comet Run");
}

}  // namespace
}  // namespace zuvek::test
