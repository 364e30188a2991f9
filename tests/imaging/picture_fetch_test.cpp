#include "imaging/picture_fetch.h"

#include <gtest/gtest.h>


#include "core/api.h"
#include "core/http/client.h"
#include "support/files.h"
#include "support/hostile_replies.h"
#include "support/picture_server.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zuvek::imaging::fetch_picture;

const zuvek::imaging::FetchOptions QUICK{{1s, 1s}, {}};

struct SignedOut {
    SignedOut() { zuvek::api::set_token(std::nullopt); }
    ~SignedOut() { zuvek::api::set_token(std::nullopt); }
};

TEST(PictureUrl, BackslashesBecomeSlashesAndUnsafeCharactersAreEncoded) {
    zuvek::test::UseServer server("https://store.example:8443", "");
    struct Case {
        const char* server_path;
        const char* url;
    } cases[] = {
        {"uploads\\covers\\abc.png", "https://store.example:8443/uploads/covers/abc.png"},
        {"media/abc.png", "https://store.example:8443/media/abc.png"},
        {"/media/abc.png", "https://store.example:8443//media/abc.png"},
        {"covers/мой кот.png",
         "https://store.example:8443/covers/%D0%BC%D0%BE%D0%B9%20%D0%BA%D0%BE%D1%82.png"},
        {"covers/a%20b.png?v=2", "https://store.example:8443/covers/a%20b.png?v=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(zuvek::imaging::picture_url(c.server_path), c.url);
}

TEST(FetchPicture, StoresTheBodyByteForByteAfterRedirects) {
    zuvek::test::TempWorkDir work;
    zuvek::test::PictureServer server;
    SignedOut signed_out;
    std::string bytes = zuvek::test::encode_picture(Qt::green, QSize(40, 30));
    server.add("/storage/covers/мой кот.png", bytes);
    server.add_redirect("/old/cover.png", "/storage/covers/мой кот.png");
    for (const char* server_path : {"storage\\covers\\мой кот.png", "old/cover.png"}) {
        fs::remove("cover.png");
        ASSERT_TRUE(fetch_picture(server_path, "cover.png", QUICK)) << server_path;
        EXPECT_EQ(zuvek::test::read_file("cover.png"), bytes) << server_path;
    }
    EXPECT_EQ(server.requests_for("/storage/covers/мой кот.png"), 2u);
}

TEST(FetchPicture, AnotherStatusWritesNothing) {
    zuvek::test::TempWorkDir work;
    zuvek::test::PictureServer server;
    SignedOut signed_out;
    EXPECT_FALSE(fetch_picture("covers/none.png", "none.png", QUICK));
    EXPECT_TRUE(fs::is_empty("."));
}

TEST(FetchPicture, HeadersFollowTheTokenAndTheUserAgentAsked) {
    zuvek::test::TempWorkDir work;
    zuvek::test::PictureServer server;
    SignedOut signed_out;
    server.add("/a.png", "x");
    struct Case {
        std::optional<std::string> token;
        std::string user_agent;
        std::string authorization;  // empty: no header
    } cases[] = {
        {std::nullopt, "", ""},
        {"t0k3n", "", "Bearer t0k3n"},
        {"t0k3n", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZuvekLauncher/1.0", "Bearer t0k3n"},
        {std::nullopt, "Agent/2", ""},
    };
    for (const auto& c : cases) {
        zuvek::api::set_token(c.token);
        ASSERT_TRUE(fetch_picture("a.png", "a.png", {QUICK.limits, c.user_agent}));
        auto request = server.https().requests().back();
        EXPECT_EQ(request.has_header("Authorization"), !c.authorization.empty());
        EXPECT_EQ(request.header("Authorization"), c.authorization);
        EXPECT_EQ(request.has_header("User-Agent"), !c.user_agent.empty());
        EXPECT_EQ(request.header("User-Agent"), c.user_agent);
    }
}

// A late answer is a time-out; a body that stops coming is a broken transfer.
TEST(FetchPicture, TimeOutsBeforeTheAnswerAreToldApartFromStallsInTheBody) {
    zuvek::test::TempWorkDir work;
    zuvek::test::PictureServer server;
    SignedOut signed_out;
    std::string bytes(64 * 1024, 'p');
    server.add_late("/late.png", bytes, 3s);
    server.add_stalling("/stall.png", bytes, 3s);
    EXPECT_THROW(fetch_picture("late.png", "late.png", QUICK), zuvek::http::TimeoutError);
    try {
        fetch_picture("stall.png", "stall.png", QUICK);
        ADD_FAILURE() << "a stalled body must fail";
    } catch (const zuvek::http::TimeoutError& e) {
        ADD_FAILURE() << "a stall in the body is no late answer: " << e.what();
    } catch (const zuvek::http::TransportError&) {
    }
    EXPECT_TRUE(fs::is_empty(".")) << "nothing half-written is left";
}

// The loaders keep their placeholder whenever fetch_picture fails, and it writes nothing then.
TEST(FetchPicture, PicturesPast32MiBOr50MegapixelsAreRefusedUnwritten) {
    constexpr std::size_t MIB = 1024 * 1024;
    zuvek::test::TempWorkDir work;
    zuvek::test::HttpsServer server;
    zuvek::test::UseServer use(server);
    SignedOut signed_out;
    const auto serve = [&](const std::string& path, std::string body) {
        server.server().Get(path, zuvek::test::reply(200, std::move(body), "image/png"));
    };
    serve("/5000x10000.png", zuvek::test::png_claiming(5000, 10000));
    serve("/5000x10001.png", zuvek::test::png_claiming(5000, 10001));
    serve("/100000x100000.png", zuvek::test::png_claiming(100000, 100000));
    serve("/exactly-32-mib.png", std::string(32 * MIB, 'p'));
    serve("/past-32-mib.png", std::string(32 * MIB + 1, 'p'));
    server.server().Get("/bomb.png", zuvek::test::gzip_bomb(64 * MIB));
    server.start();

    const std::string too_large = "Ответ сервера слишком большой: больше 32 МБ";
    struct Case {
        std::string path;
        std::string failure;  // empty: stored
    } cases[] = {
        {"5000x10000.png", ""},
        {"5000x10001.png", "Картинка слишком большая: 5000×10001 точек, больше 50 мегапикселей"},
        {"100000x100000.png",
         "Картинка слишком большая: 100000×100000 точек, больше 50 мегапикселей"},
        {"exactly-32-mib.png", ""},
        {"past-32-mib.png", too_large},
        {"bomb.png", too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        fs::remove("picture.png");
        if (c.failure.empty()) {
            EXPECT_TRUE(fetch_picture(c.path, "picture.png", QUICK));
            EXPECT_TRUE(fs::exists("picture.png"));
            continue;
        }
        try {
            fetch_picture(c.path, "picture.png", QUICK);
            ADD_FAILURE() << "not refused";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.failure);
        }
        EXPECT_TRUE(fs::is_empty(".")) << "something was written";
    }
}

TEST(FetchPicture, AHandshakeThatNeverEndsIsAConnectTimeOut) {
    zuvek::test::TempWorkDir work;
    zuvek::test::SilentPort silent;
    zuvek::test::UseServer use(silent.origin(), "");
    SignedOut signed_out;
    EXPECT_THROW(fetch_picture("a.png", "a.png", {{300ms, 5s}, {}}), zuvek::http::TimeoutError);
}

}  // namespace
