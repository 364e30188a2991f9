#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "raw_connection.h"
#include "store_fixture.h"

namespace zuvek::test {
namespace {

using testing::HasSubstr;
using Clock = std::chrono::steady_clock;

std::string head(const std::string& method, const std::string& path,
                 const std::string& more_headers = "") {
    return method + " " + path + " HTTP/1.1\r\nHost: localhost\r\n" + more_headers + "\r\n";
}

std::string detail_of_answer(const std::string& answer) {
    const auto body = answer.find("\r\n\r\n");
    if (body == std::string::npos)
        return "";
    const json parsed = json::parse(answer.substr(body + 4), nullptr, false);
    return parsed.is_object() ? parsed.value("detail", "") : "";
}

class ConnectionTest : public StoreTest {
  protected:
    std::unique_ptr<RawConnection> connect(
        RawConnection::Handshake handshake = RawConnection::Handshake::Tls) {
        return std::make_unique<RawConnection>(server_->port(), *server_->generated_ca(),
                                               handshake);
    }
};

// The bytes after a refused head are the body the server declined; they must never run as a
// request of their own, even when they look like one.
TEST_F(ConnectionTest, TheBodyOfARefusedRequestIsNeverTakenForTheNextRequest) {
    const std::string smuggled_body =
        R"({"email":"smuggled@example.org","username":"smuggled","password":"secret1"})";
    const std::string smuggled =
        "POST /users/register/ HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/json\r\nContent-Length: " +
        std::to_string(smuggled_body.size()) + "\r\n\r\n" + smuggled_body;
    const std::string refused =
        "POST /users/login/ HTTP/1.1\r\nHost: localhost\r\n"
        "Content-Type: application/json\r\nContent-Length: 500000\r\n\r\n";

    auto connection = connect();
    ASSERT_TRUE(connection->ready());
    connection->send(refused);
    connection->send(smuggled);
    const std::string answer = connection->rest();
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_NE(answer.find("Слишком большой запрос"), std::string::npos);
    EXPECT_EQ(answer.find("HTTP/1.1 201"), std::string::npos);
    EXPECT_EQ(files_in("outbox"), 0u);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "smuggled"}, {"password", "secret1"}}).status,
        401);
}

TEST_F(ConnectionTest, OneConnectionServesWellOverAHundredRequests) {
    auto connection = connect();
    ASSERT_TRUE(connection->ready());
    for (int i = 0; i < 150; ++i) {
        ASSERT_TRUE(connection->send(head("GET", "/launcher/version/"))) << i;
        const std::string answer = connection->answer();
        ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << i << ": " << answer;
        ASSERT_THAT(answer, testing::Not(HasSubstr("Connection: close"))) << i;
    }
}

// RFC 9112: a request with neither Content-Length nor Transfer-Encoding has no body, which is
// what `curl -X POST` and many libraries send.
TEST_F(ConnectionTest, BodilessPostsAndPutsAreAnsweredByTheirRoutes) {
    struct Case {
        std::string method, path;
        bool signed_in;
        std::string status, detail;
    };
    const std::string token = player_token();
    for (const Case& c :
         {Case{"POST", "/users/logout/", false, "401", "Требуется авторизация"},
          Case{"POST", "/users/login/", false, "400", "Тело запроса не является корректным JSON"},
          Case{"POST", "/library/2/", true, "201", "Игра добавлена в библиотеку"},
          Case{"PUT", "/profile/avatar", true, "400", "Ожидается форма multipart/form-data"},
          Case{"POST", "/submissions/", true, "400", "Ожидается форма multipart/form-data"},
          Case{"POST", "/users/logout/", true, "200", "Вы вышли из аккаунта"}}) {
        auto connection = connect();
        ASSERT_TRUE(connection->ready());
        connection->send(
            head(c.method, c.path, c.signed_in ? "Authorization: Bearer " + token + "\r\n" : ""));
        const std::string answer = connection->answer();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status)) << c.path << ": " << answer;
        EXPECT_EQ(detail_of_answer(answer), c.detail) << c.path;
    }
}

TEST_F(ConnectionTest, ErrorAnswersToRangeRequestsAreWholeAndCarryNoContentRange) {
    struct Case {
        std::string path, range;
        bool signed_in;
        long status;
        std::string detail;
    };
    const std::string token = player_token();
    for (const Case& c :
         {Case{"/storage/covers/missing.png", "bytes=0-3", false, 404, "Файл не найден"},
          Case{"/games/1/download/", "bytes=0-3", false, 401, "Требуется авторизация"},
          Case{"/games/2/download/", "bytes=0-3", true, 403, "Игры нет в вашей библиотеке"},
          Case{"/games/99/download/", "bytes=2-", true, 404, "Игра не найдена"},
          Case{"/admin/submissions/1/download/", "bytes=0-3", true, 403,
               "Доступ только для администраторов"},
          Case{"/games/1/download/", "bytes=x-y", true, 416, "Запрошенный диапазон вне файла"}}) {
        http::Request request;
        request.url = url(c.path);
        request.headers = {{"Range", c.range}};
        auto response = send(request, c.signed_in ? std::optional(token) : std::nullopt);
        EXPECT_EQ(response.status, c.status) << c.path << " " << c.range;
        EXPECT_FALSE(response.headers.contains("content-range")) << c.path << " " << c.range;
        EXPECT_EQ(detail(response), c.detail) << c.path << " " << c.range;
    }
}

// Each connection holds a worker while it lasts; connections that never send a byte must not
// leave the real clients waiting.
TEST_F(ConnectionTest, RequestsAreAnsweredWithinASecondWhileManyIdleConnectionsAreHeld) {
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 150; ++i) {
        idle.push_back(connect(RawConnection::Handshake::None));
        ASSERT_TRUE(idle.back()->ready()) << i;
    }
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        auto response = call("GET", "/games/", std::nullopt,
                             i == 0 ? std::nullopt : std::optional(player_token()));
        const auto waited = Clock::now() - start;
        EXPECT_EQ(response.status, i == 0 ? 401 : 200);
        EXPECT_LT(waited, std::chrono::seconds(1)) << i;
    }
    for (const auto& connection : idle)
        EXPECT_FALSE(connection->closed_within(std::chrono::milliseconds(0)));
}

TEST_F(ConnectionTest, AConnectionWithoutAWholeRequestHeadIsDroppedAfterTheHeadTime) {
    options.head_timeout_seconds = 1;
    options.keep_alive_seconds = 1;
    restart();
    struct Case {
        std::string name;
        RawConnection::Handshake handshake;
        bool answered_first;   // one whole request and its answer before the slow head
        std::string dribbled;  // sent a byte every 200 ms; nothing: silent
    };
    using enum RawConnection::Handshake;
    for (const Case& c :
         {Case{"silent TCP", None, false, ""}, Case{"silent after TLS", Tls, false, ""},
          Case{"dribbled head", Tls, false, "GET /games/ HTTP/1.1\r\nHost: localhost\r\nX: "},
          Case{"dribbled second head", Tls, true,
               "GET /games/ HTTP/1.1\r\nHost: localhost\r\nX: "}}) {
        auto connection = connect(c.handshake);
        ASSERT_TRUE(connection->ready()) << c.name;
        if (c.answered_first) {
            connection->send(head("GET", "/launcher/version/"));
            ASSERT_TRUE(connection->answer().starts_with("HTTP/1.1 200")) << c.name;
        }
        const auto start = Clock::now();
        // The head time, plus the keep-alive time after an answer, plus room for a busy machine.
        const auto limit = std::chrono::seconds(c.answered_first ? 4 : 3);
        bool closed = false;
        for (std::size_t sent = 0; !closed && Clock::now() - start < limit; ++sent) {
            if (!c.dribbled.empty())
                connection->send(std::string(1, c.dribbled[sent % c.dribbled.size()]));
            closed = connection->closed_within(std::chrono::milliseconds(200));
        }
        EXPECT_TRUE(closed) << c.name;
    }
}

}  // namespace
}  // namespace zuvek::test
