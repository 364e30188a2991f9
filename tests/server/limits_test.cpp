#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "raw_connection.h"
#include "store/crypto.h"
#include "store_fixture.h"

namespace zuvek::test {
namespace {

using testing::HasSubstr;

constexpr std::int64_t kHour = 60 * 60;

// A store whose clock the test moves, with small code limits.
class LimitsTest : public StoreTest {
  protected:
    LimitsTest() {
        options.clock = [this] { return store::system_clock_seconds() + offset_.load(); };
        options.code_limits = {.tries_per_code = 5,
                               .wrong_tries_per_window = 8,
                               .reissues_per_window = 3,
                               .window_seconds = kHour};
        options.sign_in_limits = {
            .failures_per_account = 3, .failures_per_address = 6, .window_seconds = 15 * 60};
        restart();
    }

    void wait(std::int64_t seconds) { offset_ += seconds; }

    void register_unconfirmed() {
        ASSERT_EQ(call("POST", "/users/register/",
                       json{{"email", kEmail}, {"username", "guess"}, {"password", "secret1"}})
                      .status,
                  201);
    }
    http::Response resend() {
        return call(
            "POST", "/users/register/",
            json{{"email", kEmail}, {"username", "guess"}, {"password", "blank_pwd_to_get_otps"}});
    }
    http::Response verify(const std::string& code) {
        return call("POST", "/users/verify/", json{{"email", kEmail}, {"code", code}});
    }
    std::string wrong_code() const { return mailed_code(kEmail) == "000001" ? "000002" : "000001"; }

    static void expect_too_many(const http::Response& response, const std::string& detail_part,
                                std::int64_t at_most) {
        EXPECT_EQ(response.status, 429) << response.body;
        EXPECT_THAT(detail(response), HasSubstr(detail_part));
        EXPECT_THAT(detail(response), HasSubstr("Попробуйте снова через"));
        ASSERT_TRUE(response.headers.contains("retry-after"));
        const auto retry_after = std::stoll(response.headers.at("retry-after"));
        EXPECT_GT(retry_after, 0);
        EXPECT_LE(retry_after, at_most);
    }

    http::Response sign_in(const std::string& login, const std::string& password) {
        return call("POST", "/users/login/", json{{"login", login}, {"password", password}});
    }

    static constexpr const char* kEmail = "guess@example.org";

  private:
    std::atomic<std::int64_t> offset_{0};
};

TEST_F(LimitsTest, WrongCodesCountAcrossReissuesAndThenEvenTheRightCodeWaitsForTheWindow) {
    register_unconfirmed();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(verify(wrong_code()).status, 400);
    // The first code is spent; a new one has five tries of its own but the account only three.
    ASSERT_EQ(resend().status, 201);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(verify(wrong_code()).status, 400) << i;
    wait(10 * 60);
    ASSERT_EQ(resend().status, 201);
    expect_too_many(verify(mailed_code(kEmail)), "Слишком много неверных попыток", kHour - 10 * 60);

    wait(kHour - 10 * 60 + 1);
    ASSERT_EQ(resend().status, 201);
    EXPECT_EQ(verify(mailed_code(kEmail)).status, 200);
}

// Registration codes and reset codes go to the same mailbox: their count carries over from
// one route to the other.
TEST_F(LimitsTest, CodesMailedToOneAddressAreLimitedPerWindowWhateverTheRoute) {
    const auto forgot = [this] {
        return call("POST", "/users/forgot-password", json{{"email", kEmail}});
    };
    register_unconfirmed();
    ASSERT_EQ(resend().status, 201);
    ASSERT_EQ(verify(mailed_code(kEmail)).status, 200);
    ASSERT_EQ(forgot().status, 200);
    wait(60);
    ASSERT_EQ(forgot().status, 200);
    const std::string last_code = mailed_code(kEmail);
    expect_too_many(forgot(), "Слишком много запросов кода", kHour);
    EXPECT_EQ(mailed_code(kEmail), last_code);
    // The code already mailed still works.
    EXPECT_EQ(call("POST", "/users/reset-password",
                   json{{"email", kEmail}, {"code", last_code}, {"new_password", "newpass1"}})
                  .status,
              200);
    wait(kHour);
    EXPECT_EQ(forgot().status, 200);
}

TEST_F(LimitsTest, AWrongResetCodeCostsNoPasswordHash) {
    ASSERT_EQ(call("POST", "/users/forgot-password", json{{"email", "player@zuvek.local"}}).status,
              200);
    const std::string right = mailed_code("player@zuvek.local");
    const std::string wrong = right == "000001" ? "000002" : "000001";
    const auto reset = [&](const std::string& email, const std::string& code) {
        return call("POST", "/users/reset-password",
                    json{{"email", email}, {"code", code}, {"new_password", "newpass1"}});
    };
    const std::uint64_t before = store::password_hashes_run();
    EXPECT_EQ(reset("player@zuvek.local", wrong).status, 400);
    EXPECT_EQ(reset("player@zuvek.local", "abc").status, 400);
    EXPECT_EQ(reset("nobody@zuvek.local", right).status, 400);
    EXPECT_EQ(store::password_hashes_run(), before);
    EXPECT_EQ(reset("player@zuvek.local", right).status, 200);
    EXPECT_EQ(store::password_hashes_run(), before + 1);
}

void expect_sign_in_waits(const http::Response& response, std::int64_t at_most) {
    EXPECT_EQ(response.status, 429) << response.body;
    EXPECT_EQ(json::parse(response.body, nullptr, false).value("detail", ""),
              "Слишком много неудачных попыток входа. Попробуйте позже.");
    ASSERT_TRUE(response.headers.contains("retry-after"));
    const auto retry_after = std::stoll(response.headers.at("retry-after"));
    EXPECT_GT(retry_after, 0);
    EXPECT_LE(retry_after, at_most);
}

// A refused sign-in is refused before its password is hashed: past the limit a guess costs the
// server nothing, and the right password waits too.
TEST_F(LimitsTest, WrongPasswordsOfOneAccountMakeItsSignInsWait) {
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            sign_in(i % 2 ? "player" : "player@zuvek.local", "wrong-" + std::to_string(i)).status,
            401);
    const std::uint64_t hashes = store::password_hashes_run();
    expect_sign_in_waits(sign_in("player", "player123"), 15 * 60);
    expect_sign_in_waits(sign_in("PLAYER@zuvek.local", "another-guess"), 15 * 60);
    EXPECT_EQ(store::password_hashes_run(), hashes);
    // Other accounts sign in as before.
    EXPECT_EQ(sign_in("admin", "admin123").status, 200);
    wait(15 * 60);
    EXPECT_EQ(sign_in("player", "player123").status, 200);
}

TEST_F(LimitsTest, WrongPasswordsFromOneAddressMakeItsSignInsWaitAndNoOneElses) {
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(sign_in("nobody" + std::to_string(i), "whatever").status, 401) << i;
    expect_sign_in_waits(sign_in("admin", "admin123"), 15 * 60);

    RawConnection other(server_->port(), *server_->generated_ca(), RawConnection::Handshake::Tls,
                        "127.0.0.2");
    const std::string body = R"({"login": "admin", "password": "admin123"})";
    other.send(
        "POST /users/login/ HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(other.answer().starts_with("HTTP/1.1 200"));
}

// Today an unknown account answered in a tenth of the time of a known one: the time told which
// accounts exist. Every sign-in now costs one password hash of the server's own cost.
TEST_F(LimitsTest, AWrongPasswordCostsOneHashWhetherTheAccountExistsOrNot) {
    register_unconfirmed();
    for (const auto& [login, password] :
         {std::pair{"player", "wrong-password"}, std::pair{"nobody", "wrong-password"},
          std::pair{"guess", "wrong-password"}, std::pair{"nobody@zuvek.local", "player123"}}) {
        const std::uint64_t before = store::password_hashes_run();
        EXPECT_EQ(sign_in(login, password).status, 401) << login;
        EXPECT_EQ(store::password_hashes_run(), before + 1) << login;
    }
}

TEST_F(LimitsTest, AnExpiredTokenIsRefusedOnEveryAuthorisedRoute) {
    const std::string player = player_token();
    const std::string admin = admin_token();
    struct Route {
        std::string method, path;
        bool admin;
    };
    const Route routes[] = {{"GET", "/users/me/", false},
                            {"GET", "/games/", false},
                            {"GET", "/library/", false},
                            {"POST", "/library/2/", false},
                            {"GET", "/games/1/download/", false},
                            {"GET", "/games/my/published", false},
                            {"GET", "/submissions/", false},
                            {"POST", "/submissions/", false},
                            {"PUT", "/profile/avatar", false},
                            {"POST", "/payments/manual/create/3", false},
                            {"POST", "/payments/manual/check/1", false},
                            {"GET", "/admin/submissions/", true},
                            {"GET", "/admin/submissions/1/download/", true},
                            {"GET", "/admin/submissions/1/preview/", true},
                            {"POST", "/admin/submissions/1/reject/", true},
                            {"POST", "/users/logout/", false},
                            {"DELETE", "/users/me/", false}};
    wait(30 * 24 * kHour - 60);
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, player).status, 200);
    EXPECT_EQ(call("GET", "/admin/submissions/", std::nullopt, admin).status, 200);
    wait(61);
    for (const auto& route : routes) {
        auto response = call(route.method, route.path, std::nullopt, route.admin ? admin : player);
        EXPECT_EQ(response.status, 401) << route.method << " " << route.path;
        EXPECT_EQ(detail(response), "Недействительный токен. Войдите снова.") << route.path;
    }
    // A new sign-in gets a fresh token.
    EXPECT_EQ(call("GET", "/users/me/", std::nullopt, player_token()).status, 200);
}

}  // namespace
}  // namespace zuvek::test
