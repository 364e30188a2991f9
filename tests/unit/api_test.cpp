#include "core/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "core/config.h"
#include "support/files.h"
#include "support/hostile_replies.h"
#include "support/https_server.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using zuvek::api::json;
using zuvek::http::HttpError;
using zuvek::test::ConsoleCapture;
using zuvek::test::HttpsServer;
using zuvek::test::TempWorkDir;
using zuvek::test::UseServer;
namespace api = zuvek::api;

const std::string kUserAgent =
    std::string("Mozilla/5.0 (Windows NT 10.0; Win64; x64) ZuvekLauncher/") + ZUVEK_PROJECT_VERSION;

// The parts of a multipart body in the order they arrived.
struct FormPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
    bool operator==(const FormPart&) const = default;
};

class ApiTest : public testing::Test {
  protected:
    ApiTest() { api::set_token(std::nullopt); }
    ~ApiTest() override { api::set_token(std::nullopt); }

    // Answers every request with {"path": …, "method": …}, whose fields also name the path where
    // the records have their text (a list endpoint answers a list of this one record); a test's
    // own handlers come first.
    void serve_echo() {
        auto echo = [](const httplib::Request& req, httplib::Response& res) {
            const json answer = {{"path", req.path},
                                 {"method", req.method},
                                 {"id", 1},
                                 {"price", 1},
                                 {"title", req.path},
                                 {"username", req.path},
                                 {"latest_version", req.path}};
            static const std::set<std::string> lists = {"/games/", "/library/",
                                                        "/games/my/published", "/submissions/",
                                                        "/admin/submissions/"};
            const bool list = req.method == "GET" && lists.contains(req.path);
            res.set_content((list ? json::array({answer}) : answer).dump(), "application/json");
        };
        server.server().Get(".*", echo).Post(".*", echo).Put(".*", echo).Delete(".*", echo);
    }

    // Records the multipart body of POST/PUT `path` part by part, in order.
    void record_form(const std::string& path) {
        auto record = [this](const httplib::Request&, httplib::Response& res,
                             const httplib::ContentReader& read) {
            std::vector<FormPart> parts;
            read(
                [&](const httplib::MultipartFormData& part) {
                    parts.push_back({part.name, part.filename, part.content_type, ""});
                    return true;
                },
                [&](const char* data, std::size_t size) {
                    parts.back().content.append(data, size);
                    return true;
                });
            std::lock_guard lock(forms_mutex);
            forms.push_back(std::move(parts));
            res.set_content("{}", "application/json");
        };
        server.server().Post(path, record).Put(path, record);
    }

    void answer(const std::string& method, const std::string& path, int status, std::string body,
                std::string content_type = "application/json") {
        auto handler = [=](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, content_type);
        };
        if (method == "GET")
            server.server().Get(path, handler);
        if (method == "POST")
            server.server().Post(path, handler);
    }

    std::string write_file(const std::string& name, const std::string& content) {
        auto path = work.path() / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    zuvek::test::ReceivedRequest last_request() const {
        auto all = server.requests();
        if (all.empty())
            throw std::runtime_error("no request reached the server");
        return all.back();
    }

    HttpsServer server;
    UseServer use{server};
    TempWorkDir work;
    std::mutex forms_mutex;
    std::vector<std::vector<FormPart>> forms;
};

std::string read_body(zuvek::http::StreamedResponse& response) {
    std::string body;
    while (response.read_chunk(body, 8192)) {
    }
    return body;
}

struct Operation {
    std::string name;
    std::function<json()> call;  // the parsed answer, or null for operations that return none
    std::string method;
    std::string path;
    bool bearer;
    std::optional<json> body;  // the JSON body sent, when there is one
};

std::vector<Operation> every_operation(const std::string& game_file, const std::string& cover) {
    auto none = [](auto call) {
        return [call] {
            call();
            return json();
        };
    };
    auto streamed = [](auto call) {
        return [call] {
            read_body(*call());
            return json();
        };
    };
    return {
        {"login", [] { return api::login("neo", "pw"); }, "POST", "/users/login/", false,
         json{{"login", "neo"}, {"password", "pw"}}},
        {"register", none([] { api::register_("a@b.c", "neo", "pw"); }), "POST", "/users/register/",
         false, json{{"email", "a@b.c"}, {"username", "neo"}, {"password", "pw"}}},
        {"verify_email", none([] { api::verify_email("a@b.c", "123456"); }), "POST",
         "/users/verify/", false, json{{"email", "a@b.c"}, {"code", "123456"}}},
        {"forgot_password", none([] { api::forgot_password("a@b.c"); }), "POST",
         "/users/forgot-password", false, json{{"email", "a@b.c"}}},
        {"reset_password", none([] { api::reset_password("a@b.c", "123456", "new"); }), "POST",
         "/users/reset-password", false,
         json{{"email", "a@b.c"}, {"code", "123456"}, {"new_password", "new"}}},
        {"logout", none([] { api::logout(); }), "POST", "/users/logout/", true, std::nullopt},
        {"get_me",
         [] {
             return json{{"path", api::get_me().username}};
         },
         "GET", "/users/me/", true, std::nullopt},
        {"delete_me", none([] { api::delete_me(); }), "DELETE", "/users/me/", true, std::nullopt},
        {"update_avatar", none([cover] { api::update_avatar(cover); }), "PUT", "/profile/avatar",
         true, std::nullopt},
        {"get_games",
         [] {
             return json{{"path", api::get_games().at(0).title}};
         },
         "GET", "/games/", true, std::nullopt},
        {"buy_game", none([] { api::buy_game(5); }), "POST", "/library/5/", true, std::nullopt},
        {"add_game_to_library", none([] { api::add_game_to_library(6); }), "POST", "/library/6/",
         true, std::nullopt},
        {"get_library",
         [] {
             return json{{"path", api::get_library().at(0).title}};
         },
         "GET", "/library/", true, std::nullopt},
        {"download_game", streamed([] { return api::download_game(7); }), "GET",
         "/games/7/download/", true, std::nullopt},
        {"get_my_published_games",
         [] {
             return json{{"path", api::get_my_published_games().at(0).title}};
         },
         "GET", "/games/my/published", true, std::nullopt},
        {"get_my_submissions",
         [] {
             return json{{"path", api::get_my_submissions().at(0).title}};
         },
         "GET", "/submissions/", true, std::nullopt},
        {"submit_game", none([=] { api::submit_game("T", "D", 10, game_file, cover); }), "POST",
         "/submissions/", true, std::nullopt},
        {"list_pending",
         [] {
             return json{{"path", api::list_pending().at(0).title}};
         },
         "GET", "/admin/submissions/", true, std::nullopt},
        {"approve_submission", none([] { api::approve_submission(3); }), "POST",
         "/admin/submissions/3/approve/", true, std::nullopt},
        {"reject_submission", none([] { api::reject_submission(4); }), "POST",
         "/admin/submissions/4/reject/", true, std::nullopt},
        {"download_submission", streamed([] { return api::download_submission(8); }), "GET",
         "/admin/submissions/8/download/", true, std::nullopt},
        {"preview_submission", [] { return api::preview_submission(9); }, "GET",
         "/admin/submissions/9/preview/", true, std::nullopt},
        {"manual_payment_create", [] { return api::manual_payment_create(11); }, "POST",
         "/payments/manual/create/11", true, std::nullopt},
        {"manual_payment_check", [] { return api::manual_payment_check(12); }, "POST",
         "/payments/manual/check/12", true, std::nullopt},
        {"get_launcher_version",
         [] {
             return json{{"path", api::get_launcher_version().latest_version.value_or("")}};
         },
         "GET", "/launcher/version/", false, std::nullopt},
    };
}

TEST_F(ApiTest, EveryOperationSendsItsMethodPathBodyAndBearerRule) {
    server.server().set_keep_alive_max_count(1000);
    serve_echo();
    server.start();
    auto operations = every_operation(write_file("game.zip", "PK"), write_file("c.png", "png"));
    const std::optional<std::string> token_states[] = {std::nullopt, "", "tok-42"};

    for (const auto& token : token_states) {
        for (const auto& op : operations) {
            SCOPED_TRACE(op.name + " with token " + token.value_or("(nothing)"));
            api::set_token(token);
            json answer = op.call();
            auto seen = last_request();
            EXPECT_EQ(seen.method, op.method);
            EXPECT_EQ(seen.path, op.path);
            EXPECT_EQ(seen.header("User-Agent"), kUserAgent);
            if (op.bearer && token && !token->empty()) {
                EXPECT_EQ(seen.header("Authorization"), "Bearer " + *token);
            } else {
                EXPECT_FALSE(seen.has_header("Authorization"));
            }
            if (op.body) {
                EXPECT_EQ(seen.header("Content-Type"), "application/json");
                EXPECT_EQ(json::parse(seen.body), *op.body);
            } else if (seen.files.empty()) {
                EXPECT_EQ(seen.body, "");
            }
            if (!answer.is_null()) {
                EXPECT_EQ(answer.value("path", ""), op.path);
            }
        }
    }
    EXPECT_EQ(server.connection_count(), 1u);  // one kept-alive connection for all of them
}

TEST_F(ApiTest, AddGameToLibraryIsTheSameRequestAsBuyGame) {
    serve_echo();
    server.start();
    api::set_token("t");

    api::buy_game(21);
    auto bought = last_request();
    api::add_game_to_library(21);
    auto added = last_request();

    EXPECT_EQ(added.method, bought.method);
    EXPECT_EQ(added.path, bought.path);
    EXPECT_EQ(added.body, bought.body);
    EXPECT_EQ(added.header("Authorization"), bought.header("Authorization"));
}

TEST_F(ApiTest, EachLoginReplacesTheTokenWithItsOwn) {
    int logins = 0;
    server.server().Post("/users/login/", [&](const httplib::Request&, httplib::Response& res) {
        ++logins;
        res.set_content(json{{"access_token", "token-" + std::to_string(logins)},
                             {"username", "neo"},
                             {"is_admin", false}}
                            .dump(),
                        "application/json");
    });
    serve_echo();
    server.start();

    for (int i = 1; i <= 2; ++i) {
        json user = api::login("neo", "pw");
        EXPECT_EQ(user.value("username", ""), "neo");
        EXPECT_EQ(api::TOKEN(), "token-" + std::to_string(i));
        api::get_library();
        EXPECT_EQ(last_request().header("Authorization"), "Bearer token-" + std::to_string(i));
    }
}

TEST_F(ApiTest, LoginKeepsOrClearsTheTokenByItsAnswer) {
    struct Case {
        std::string name;
        int status;
        std::string body;
        std::optional<std::string> token_after;
        std::string failure;  // "" for success, else the failure kind
    };
    const Case cases[] = {
        {"refused", 401, R"({"detail":"Неверный логин или пароль"})", "old", "http"},
        {"server error", 500, "oops", "old", "http"},
        {"no token in answer", 200, R"({"username":"neo"})", std::nullopt, ""},
        {"null token", 200, R"({"access_token":null})", std::nullopt, ""},
        {"not JSON", 200, "<html>ok</html>", "old", "plain"},
        {"not an object", 200, R"(["token"])", "old", "plain"},
    };
    std::string body;
    int status = 200;
    server.server().Post("/users/login/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, "application/json");
    });
    serve_echo();
    server.start();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        api::set_token("old");
        body = c.body;
        status = c.status;
        std::string failure;
        try {
            json user = api::login("neo", "pw");
            EXPECT_EQ(user, json::parse(c.body));
        } catch (const HttpError& e) {
            failure = "http";
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.body(), c.body);
        } catch (const std::exception&) {
            failure = "plain";
        }
        EXPECT_EQ(failure, c.failure);
        EXPECT_EQ(api::TOKEN(), c.token_after);

        api::get_games();
        EXPECT_EQ(last_request().has_header("Authorization"), c.token_after.has_value());
    }
}

TEST_F(ApiTest, RefusalBeforeSignInIsAnHttpErrorWithTheServersDetail) {
    answer("GET", "/games/", 401, R"({"detail":"Not authenticated"})");
    server.start();

    try {
        api::get_games();
        FAIL() << "no HttpError";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "401 Client Error: Unauthorized for url: " + server.origin() + "/games/");
        EXPECT_EQ(json::parse(e.body()).value("detail", ""), "Not authenticated");
    }
    EXPECT_FALSE(last_request().has_header("Authorization"));
}

// The text of the `Failure` that `call` fails with; an HTTP error or no failure says so instead.
template <typename Failure>
std::string plain_failure_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const HttpError&) {
        return "an HTTP error";
    } catch (const Failure& e) {
        return e.what();
    }
    return "no failure";
}

TEST_F(ApiTest, ASuccessBodyThatIsNotJsonIsAPlainFailureWithTheParsersText) {
    const std::pair<std::string, std::function<void()>> operations[] = {
        {"/games/", [] { api::get_games(); }},
        {"/users/me/", [] { api::get_me(); }},
        {"/admin/submissions/", [] { api::list_pending(); }},
    };
    for (const auto& [path, call] : operations)
        answer("GET", path, 200, "<html>", "text/html");
    server.start();

    for (const auto& [path, call] : operations)
        EXPECT_THAT(plain_failure_of<json::parse_error>(call), HasSubstr("parse error")) << path;
}

TEST_F(ApiTest, AListAnswerThatIsNoArrayIsAPlainFailure) {
    const std::pair<std::string, std::function<void()>> operations[] = {
        {"/games/", [] { api::get_games(); }},
        {"/library/", [] { api::get_library(); }},
        {"/games/my/published", [] { api::get_my_published_games(); }},
        {"/submissions/", [] { api::get_my_submissions(); }},
        {"/admin/submissions/", [] { api::list_pending(); }},
    };
    for (const auto& [path, call] : operations)
        answer("GET", path, 200, R"({"games":[]})");
    server.start();

    for (const auto& [path, call] : operations) {
        EXPECT_EQ(plain_failure_of<std::runtime_error>(call), "ответ сервера не является списком")
            << path;
    }
}

TEST_F(ApiTest, ListsAndAccountComeBackAsRecords) {
    answer("GET", "/library/", 200,
           R"([{"id":3,"title":"Тайга","cover_path":null},{"title":"Без id"},)"
           R"({"id":4,"title":"Степь","version":"2.0","price":10}])");
    answer("GET", "/users/me/", 200, R"({"id":42,"username":"marina","is_admin":true})");
    answer("GET", "/admin/submissions/", 200,
           R"([{"id":9,"title":"Лес","created_at":1741356359,"file_size_mb":2.5}])");
    server.start();
    ConsoleCapture console;

    EXPECT_EQ(api::get_library(),
              (std::vector<api::GameRecord>{{3, "Тайга", std::nullopt, std::nullopt, "1.0", ""},
                                            {4, "Степь", 10, std::nullopt, "2.0", ""}}));
    EXPECT_EQ(console.lines(),
              std::vector<std::string>{"[API] Пропущена запись игры без id или title"});
    EXPECT_EQ(api::get_me(), (api::UserRecord{42, "marina", "", true, std::nullopt, std::nullopt}));
    api::SubmissionRecord waiting;
    waiting.id = 9;
    waiting.title = "Лес";
    waiting.created_at = 1741356359.0;
    waiting.file_size_mb = 2.5;
    EXPECT_EQ(api::list_pending(), std::vector<api::SubmissionRecord>{waiting});
}

TEST_F(ApiTest, LogoutClearsTheTokenUnlessNoAnswerCame) {
    struct Case {
        int status;
        std::vector<std::string> console;
    };
    const Case cases[] = {
        {200, {}},
        {401, {}},
        {500,
         {"Logout error: 500 Server Error: Internal Server Error for url: " + server.origin() +
          "/users/logout/"}},
        {403,
         {"Logout error: 403 Client Error: Forbidden for url: " + server.origin() +
          "/users/logout/"}},
    };
    int status = 200;
    server.server().Post("/users/logout/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
    });
    server.start();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        status = c.status;
        api::set_token("tok");
        ConsoleCapture console;
        EXPECT_NO_THROW(api::logout());
        EXPECT_EQ(api::TOKEN(), std::nullopt);
        EXPECT_EQ(console.lines(), c.console);
        EXPECT_EQ(last_request().header("Authorization"), "Bearer tok");
    }

    server.stop();
    api::set_token("tok");
    EXPECT_THROW(api::logout(), zuvek::http::TransportError);
    EXPECT_EQ(api::TOKEN(), "tok");
}

std::string fallback_line(const std::string& failure) {
    return "[API] Сервер версий недоступен (" + failure + "). Возвращаем фоллбек константу.";
}

const api::VersionInfo kFallback = {zuvek::config::LAUNCHER_VERSION, std::nullopt};

TEST_F(ApiTest, LauncherVersionFallsBackOnAnyFailure) {
    struct Case {
        int status;
        std::string body;
        std::string content_type;
        std::string failure;  // a part of the console line's failure text
    };
    const std::string url = server.origin() + "/launcher/version/";
    const Case cases[] = {
        {404, R"({"detail":"Not Found"})", "application/json",
         "404 Client Error: Not Found for url: " + url},
        {500, "", "text/plain", "500 Server Error: Internal Server Error for url: " + url},
        {200, "<!DOCTYPE html><html><body>Сайт</body></html>", "text/html", "parse error"},
    };
    const Case* current = &cases[0];
    server.server().Get("/launcher/version/", [&](const httplib::Request&, httplib::Response& res) {
        res.status = current->status;
        res.set_content(current->body, current->content_type);
    });
    server.start();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        current = &c;
        ConsoleCapture console;
        EXPECT_EQ(api::get_launcher_version(), kFallback);
        ASSERT_EQ(console.lines().size(), 1u);
        EXPECT_THAT(console.lines()[0], testing::StartsWith("[API] Сервер версий недоступен ("));
        EXPECT_THAT(console.lines()[0], HasSubstr(c.failure));
        if (c.status != 200) {
            EXPECT_EQ(console.lines()[0], fallback_line(c.failure));
        }
    }
}

TEST_F(ApiTest, LauncherVersionReturnsTheServersAnswerQuietly) {
    answer("GET", "/launcher/version/", 200,
           R"({"latest_version":"1.0.75","download_url":"/storage/l.zip"})");
    server.start();
    ConsoleCapture console;

    const api::VersionInfo version = api::get_launcher_version();

    EXPECT_EQ(version, (api::VersionInfo{"1.0.75", "/storage/l.zip"}));
    EXPECT_TRUE(console.lines().empty());
}

// Such an answer came from the server, so it is no fall-back case: the caller reports it.
TEST_F(ApiTest, LauncherVersionThatIsNoObjectFailsWithoutTheFallBack) {
    answer("GET", "/launcher/version/", 200, R"(["1.0.75"])");
    server.start();
    ConsoleCapture console;

    EXPECT_THROW(api::get_launcher_version(), std::runtime_error);
    EXPECT_TRUE(console.lines().empty());
}

TEST_F(ApiTest, LauncherVersionFallsBackWhenNoServerListens) {
    server.start();
    server.stop();
    ConsoleCapture console;

    EXPECT_EQ(api::get_launcher_version(), kFallback);
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_THAT(console.lines()[0], testing::StartsWith("[API] Сервер версий недоступен ("));
}

TEST_F(ApiTest, LauncherVersionGivesUpOnASilentServer) {
    // Shared with the handler, which may still wake up after the test body has returned.
    struct Gate {
        std::mutex mutex;
        std::condition_variable released;
        bool done = false;
    };
    const auto gate = std::make_shared<Gate>();
    // Silent far longer than the request's limit, so that a busy machine's late check of that
    // limit still ends the request before an answer could come.
    server.server().Get("/launcher/version/",
                        [gate](const httplib::Request&, httplib::Response& res) {
                            std::unique_lock lock(gate->mutex);
                            gate->released.wait_for(lock, 30s, [&] { return gate->done; });
                            res.set_content(R"({"latest_version":"9.9.9"})", "application/json");
                        });
    server.start();
    ConsoleCapture console;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(api::get_launcher_version(), kFallback);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << "the request has no limit";
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_THAT(console.lines()[0], testing::StartsWith("[API] Сервер версий недоступен ("));
    {
        std::lock_guard lock(gate->mutex);
        gate->done = true;
    }
    gate->released.notify_all();
}

// Each piece comes within the per-wait limit, so only a limit on the whole request ends it.
TEST_F(ApiTest, LauncherVersionEndsADrippingAnswerWithinItsWholeLimit) {
    const std::string answer = std::string(60, ' ') + R"({"latest_version":"9.9.9"})";
    server.server().Get("/launcher/version/", zuvek::test::drip(answer, 2, 1s));
    server.start();
    ConsoleCapture console;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(api::get_launcher_version(), kFallback);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 25s) << "the request has no whole limit";
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_THAT(console.lines()[0], testing::StartsWith("[API] Сервер версий недоступен ("));
}

// An answer is held in memory to be parsed: past 64 MiB, counted unpacked, it is refused.
TEST_F(ApiTest, AnswersStopAt64MiB) {
    constexpr std::uint64_t TOO_LONG = 64 * 1024 * 1024 + 1;
    const std::string refusal = "Ответ сервера слишком большой: больше 64 МБ";
    server.server().Get("/library/", zuvek::test::gzip_bomb(TOO_LONG));
    server.server().Get("/games/", zuvek::test::endless_body(TOO_LONG));
    server.server().Get("/launcher/version/", zuvek::test::gzip_bomb(TOO_LONG));
    server.start();
    ConsoleCapture console;

    EXPECT_THAT([] { api::get_library(); },
                testing::ThrowsMessage<zuvek::http::BodyTooLargeError>(testing::StrEq(refusal)));
    EXPECT_THAT([] { api::get_games(); },
                testing::ThrowsMessage<zuvek::http::BodyTooLargeError>(testing::StrEq(refusal)));
    EXPECT_EQ(api::get_launcher_version(), kFallback);
    EXPECT_EQ(console.lines(), std::vector<std::string>{fallback_line(refusal)});
}

TEST_F(ApiTest, SubmitGameSendsItsFieldsInOrderWithGameIdOnlyWhenSet) {
    record_form("/submissions/");
    server.start();
    api::set_token("dev");
    auto game = write_file("My Game.zip", std::string(200 * 1024, 'z'));
    auto cover = write_file("cover.jpg", "jpeg bytes");
    auto text = [](std::string name, std::string value) {
        return FormPart{std::move(name), "", "", std::move(value)};
    };
    const std::vector<FormPart> common = {
        text("title", "Игра"),
        text("description", "Описание"),
        text("price", "150"),
        text("version", "2.1"),
    };
    const std::vector<FormPart> files = {
        {"file", "My Game.zip", "", std::string(200 * 1024, 'z')},
        {"cover", "cover.jpg", "", "jpeg bytes"},
    };
    struct Case {
        std::optional<long long> game_id;
        bool sends_game_id;
    };
    const Case cases[] = {{std::nullopt, false}, {0, false}, {7, true}};

    for (const auto& c : cases) {
        SCOPED_TRACE(c.game_id ? std::to_string(*c.game_id) : "nothing");
        api::submit_game("Игра", "Описание", 150, game, cover, "2.1", c.game_id);
        auto expected = common;
        if (c.sends_game_id)
            expected.push_back(text("game_id", "7"));
        expected.insert(expected.end(), files.begin(), files.end());
        std::lock_guard lock(forms_mutex);
        ASSERT_FALSE(forms.empty());
        EXPECT_EQ(forms.back(), expected);
        EXPECT_EQ(last_request().header("Authorization"), "Bearer dev");
    }

    api::submit_game("Игра", "Описание", 0, game, cover);
    std::lock_guard lock(forms_mutex);
    EXPECT_EQ(forms.back()[2], text("price", "0"));
    EXPECT_EQ(forms.back()[3], text("version", "1.0"));
}

TEST_F(ApiTest, SubmitGameChecksCoverAndFilesBeforeSendingAnything) {
    record_form("/submissions/");
    server.start();
    auto game = write_file("game.zip", "PK");
    auto cover = write_file("cover.png", "png");
    auto deleted_cover = write_file("deleted.png", "png");
    std::filesystem::remove(deleted_cover);
    struct Case {
        std::string name;
        std::string game;
        std::string cover;
        std::string failure;
        bool data_error;
    };
    const Case cases[] = {
        {"no cover", game, "", "Выберите обложку игры!", true},
        {"cover label", game, "Обложка не выбрана", "Выберите обложку игры!", true},
        {"deleted cover", game, deleted_cover,
         "Файл игры или обложка не найден по указанному пути.", false},
        {"missing game", (work.path() / "nope.zip").string(), cover,
         "Файл игры или обложка не найден по указанному пути.", false},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            api::submit_game("T", "D", 1, c.game, c.cover);
            ADD_FAILURE() << "no failure";
        } catch (const api::DataError& e) {
            EXPECT_TRUE(c.data_error);
            EXPECT_EQ(std::string(e.what()), c.failure);
        } catch (const HttpError&) {
            ADD_FAILURE() << "an HTTP error";
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.data_error);
            EXPECT_EQ(std::string(e.what()), c.failure);
        }
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ApiTest, UpdateAvatarUploadsOneFilePart) {
    record_form("/profile/avatar");
    server.start();
    api::set_token("me");
    auto avatar = write_file("me.png", "\x89PNG avatar");

    api::update_avatar(avatar);

    auto seen = last_request();
    EXPECT_EQ(seen.method, "PUT");
    EXPECT_EQ(seen.header("Authorization"), "Bearer me");
    std::lock_guard lock(forms_mutex);
    ASSERT_EQ(forms.size(), 1u);
    EXPECT_EQ(forms[0], (std::vector<FormPart>{{"file", "me.png", "", "\x89PNG avatar"}}));
}

TEST_F(ApiTest, UpdateAvatarWithAMissingFileIsAPlainFailureAndSendsNothing) {
    record_form("/profile/avatar");
    server.start();

    try {
        api::update_avatar(work.path() / "gone.png");
        ADD_FAILURE() << "no failure";
    } catch (const HttpError&) {
        ADD_FAILURE() << "an HTTP error";
    } catch (const std::exception& e) {
        EXPECT_THAT(e.what(), HasSubstr("No such file or directory"));
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ApiTest, DownloadsRedirectedOffHttpsFail) {
    zuvek::test::PlainHttpServer plain;
    server.server().Get("/games/7/download/",
                        zuvek::test::redirect_to(plain.origin() + "/Game.zip"));
    server.server().Get("/admin/submissions/8/download/",
                        zuvek::test::redirect_to(plain.origin() + "/Game.zip"));
    server.start();
    api::set_token("t");

    EXPECT_THROW(api::download_game(7), zuvek::http::TransportError);
    EXPECT_THROW(api::download_submission(8), zuvek::http::TransportError);
    EXPECT_EQ(plain.request_count(), 0u);
}

class DownloadNoDataLimit {
  public:
    explicit DownloadNoDataLimit(std::chrono::seconds limit)
        : previous_(zuvek::config::DOWNLOAD_NO_DATA_LIMIT()) {
        zuvek::config::set_download_no_data_limit(limit);
    }
    ~DownloadNoDataLimit() { zuvek::config::set_download_no_data_limit(previous_); }

  private:
    std::chrono::seconds previous_;
};

// The server keeps the connection open and sends nothing more, for far longer than the limit.
TEST_F(ApiTest, DownloadsThatReceiveNothingForTheLimitFail) {
    DownloadNoDataLimit limit(1s);
    const auto silence = std::make_shared<zuvek::test::Gate>();
    for (const char* path : {"/games/7/download/", "/admin/submissions/8/download/"})
        server.server().Get(path, zuvek::test::stall_after(1024 * 1024, 64 * 1024, silence));
    server.start();
    api::set_token("t");

    using Open = std::function<std::unique_ptr<zuvek::http::StreamedResponse>()>;
    for (const Open& open : {Open([] { return api::download_game(7); }),
                             Open([] { return api::download_submission(8); })}) {
        auto download = open();
        EXPECT_THROW(read_body(*download), zuvek::http::TimeoutError);
    }
    silence->release();
}

TEST_F(ApiTest, DownloadsReturnTheOpenAnswerOrAnHttpError) {
    const std::string package(300 * 1024, 'g');
    server.server().Get("/games/3/download/", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"Space Game.zip\"");
        res.set_content(package, "application/zip");
    });
    answer("GET", "/games/4/download/", 404, R"({"detail":"Игра не найдена"})");
    answer("GET", "/admin/submissions/5/download/", 403, R"({"detail":"Только для админов"})");
    server.start();
    api::set_token("t");

    auto download = api::download_game(3);
    EXPECT_EQ(download->headers().at("content-disposition"),
              "attachment; filename=\"Space Game.zip\"");
    EXPECT_EQ(download->headers().at("Content-Length"), std::to_string(package.size()));
    EXPECT_TRUE(read_body(*download) == package);

    const std::pair<std::function<void()>, std::string> refusals[] = {
        {[] { api::download_game(4); }, "Игра не найдена"},
        {[] { api::download_submission(5); }, "Только для админов"},
    };
    for (const auto& [call, detail] : refusals) {
        try {
            call();
            ADD_FAILURE() << detail << ": no failure";
        } catch (const HttpError& e) {
            EXPECT_EQ(json::parse(e.body()).value("detail", ""), detail);
        }
    }
}

}  // namespace
