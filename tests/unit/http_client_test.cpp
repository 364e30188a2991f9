#include "core/http/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "core/config.h"
#include "core/http/status_line.h"
#include "support/files.h"
#include "support/hostile_replies.h"
#include "support/https_server.h"

namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using zuvek::http::BodyTooLargeError;
using zuvek::http::Client;
using zuvek::http::HttpError;
using zuvek::http::Multipart;
using zuvek::http::Request;
using zuvek::http::Response;
using zuvek::http::TransportError;
using zuvek::test::HttpsServer;
using zuvek::test::UseServer;

// Holds a server handler until the test lets it go (or the limit passes).
class Gate {
  public:
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return open_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
};

// A plain-HTTP loopback listener that answers every connection with one fixed reply, for
// status lines the HTTPS fixture cannot produce; or, without a reply, one that never accepts.
class RawServer {
  public:
    explicit RawServer(std::optional<std::string> reply) : reply_(std::move(reply)) {
        if (reply_)
            thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::string url(const std::string& scheme) const {
        return zuvek::test::loopback_origin(scheme, listener_.port()) + "/";
    }
    // Refuses the connections still waiting, so that a client stuck on them ends.
    void close_listener() {
        std::lock_guard lock(mutex_);
        listener_.close();
    }

  private:
    void serve() {
        while (!stop_) {
            socket_t connection = INVALID_SOCKET;
            {
                std::lock_guard lock(mutex_);
                connection = listener_.accept(50);
            }
            if (connection == INVALID_SOCKET)
                continue;
            std::string head;
            char buffer[4096];
            while (head.find("\r\n\r\n") == std::string::npos) {
                auto count = ::recv(connection, buffer, sizeof buffer, 0);
                if (count <= 0)
                    break;
                head.append(buffer, static_cast<std::size_t>(count));
            }
            ::send(connection, reply_->data(), static_cast<int>(reply_->size()), 0);
            zuvek::test::close_socket(connection);
        }
    }

    std::optional<std::string> reply_;
    std::mutex mutex_;
    zuvek::test::LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

#if defined(ZUVEK_SANITIZED)
// AddressSanitizer holds freed memory in quarantine, so resident memory grows with all reads.
constexpr bool kResidentMemoryTellsBuffering = false;
#elif defined(_WIN32)
// Read from /proc, which Windows has not.
constexpr bool kResidentMemoryTellsBuffering = false;
#else
constexpr bool kResidentMemoryTellsBuffering = true;
#endif

std::size_t resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            std::size_t kilobytes = 0;
            status >> kilobytes;
            return kilobytes * 1024;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// The byte at `offset` of the large test body: no run repeats within a chunk, so a lost,
// doubled or reordered chunk shows.
char pattern_byte(std::size_t offset) {
    return static_cast<char>((offset + offset / 65521) % 251);
}

class HttpClientTest : public testing::Test {
  protected:
    void TearDown() override { gate.open(); }

    std::string url(const std::string& path) const { return server.origin() + path; }
    Request get(const std::string& path) const {
        Request request;
        request.url = url(path);
        return request;
    }
    std::filesystem::path write_file(const std::string& name, const std::string& content) {
        auto path = work.path() / name;
        zuvek::test::write_file(path, content);
        return path;
    }

    Gate gate;
    HttpsServer server;
    UseServer use{server};
    zuvek::test::TempWorkDir work;
    Client client{{"zuvek-test-agent/1"}};
};

TEST(HttpStatusLine, ReadsCodeAndReasonPhrase) {
    struct Case {
        std::string line;
        std::optional<long> status;
        std::string reason;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Not Found\r\n", 404, "Not Found"},
        {"HTTP/1.1 200 OK\r\n", 200, "OK"},
        {"HTTP/1.0 503 Service Unavailable\n", 503, "Service Unavailable"},
        {"HTTP/1.1 418 I'm a little teapot \r\n", 418, "I'm a little teapot"},
        {"HTTP/1.1 204\r\n", 204, ""},
        {"HTTP/2 200\r\n", 200, ""},
        {"Content-Type: text/html\r\n", std::nullopt, ""},
        {"HTTP/1.1 2x0 OK\r\n", std::nullopt, ""},
        {"HTTP/1.1 20\r\n", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto parsed = zuvek::http::detail::parse_status_line(c.line);
        ASSERT_EQ(parsed.has_value(), c.status.has_value()) << c.line;
        if (!parsed)
            continue;
        EXPECT_EQ(parsed->status, *c.status) << c.line;
        EXPECT_EQ(parsed->reason, c.reason) << c.line;
    }
}

TEST(HttpErrorText, NamesStatusKindReasonAndUrl) {
    struct Case {
        long status;
        std::string reason;
        std::string text;
    };
    const Case cases[] = {
        {400, "Bad Request", "400 Client Error: Bad Request for url: https://h/a/"},
        {404, "Not Found", "404 Client Error: Not Found for url: https://h/a/"},
        {499, "Whatever", "499 Client Error: Whatever for url: https://h/a/"},
        {500, "Internal Server Error",
         "500 Server Error: Internal Server Error for url: https://h/a/"},
        {503, "Service Unavailable", "503 Server Error: Service Unavailable for url: https://h/a/"},
    };
    for (const auto& c : cases) {
        Response response{c.status, c.reason, "https://h/a/", {}, "{\"detail\":\"x\"}"};
        try {
            response.raise_for_status();
            ADD_FAILURE() << c.status << " did not raise";
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.body(), "{\"detail\":\"x\"}");  // the body stays with the error only
        }
    }
    EXPECT_NO_THROW((Response{399, "", "https://h/", {}, ""}.raise_for_status()));
}

// The HTTPS fixture always writes the standard phrase, so the reason's source is checked over
// plain HTTP with hand-written status lines.
TEST(HttpReasonPhrase, ComesFromTheStatusLineWithTheStandardOneAsFallBack) {
    struct Case {
        std::string status_line;
        long status;
        std::string reason;
    };
    const Case cases[] = {
        {"HTTP/1.1 404 Nicht Gefunden", 404, "Nicht Gefunden"},
        {"HTTP/1.1 404", 404, "Not Found"},
        {"HTTP/1.1 503", 503, "Service Unavailable"},
        {"HTTP/1.1 299", 299, ""},
    };
    Client client;
    for (const auto& c : cases) {
        RawServer raw(c.status_line + "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nhi");
        Request request;
        request.url = raw.url("http");
        auto response = client.send(request);
        EXPECT_EQ(response.status, c.status) << c.status_line;
        EXPECT_EQ(response.reason, c.reason) << c.status_line;
        EXPECT_EQ(response.body, "hi");
    }
}

TEST_F(HttpClientTest, SendsMethodHeadersAndBodyAndReadsTheAnswer) {
    auto echo = [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Reply-Token", "r-" + req.method);
        res.set_content("{\"ok\":true}", "application/json");
    };
    server.server().Get("/echo", echo).Post("/echo", echo).Put("/echo", echo).Delete("/echo", echo);
    server.start();

    struct Case {
        Request request;
        std::string content_length;  // "" when the header must be absent
        std::string content_type;
    };
    Request plain_post;
    plain_post.method = "POST";
    Request plain_delete;
    plain_delete.method = "DELETE";
    std::vector<Case> cases{
        {get("/echo"), "", ""},
        {Request::json("POST", "", "{\"a\":1}"), "7", "application/json"},
        {Request::json("PUT", "", "{\"b\":2}"), "7", "application/json"},
        {plain_post, "0", ""},
        {plain_delete, "0", ""},
    };
    for (auto& c : cases) {
        c.request.url = url("/echo");
        c.request.headers.emplace_back("X-Custom", "value 1");
        auto response = client.send(c.request);
        const auto& method = c.request.method;
        EXPECT_EQ(response.status, 200) << method;
        EXPECT_EQ(response.reason, "OK") << method;
        EXPECT_EQ(response.url, url("/echo")) << method;
        EXPECT_EQ(response.body, "{\"ok\":true}") << method;
        ASSERT_TRUE(response.headers.contains("x-reply-token")) << method;
        EXPECT_EQ(response.headers.at("X-REPLY-TOKEN"), "r-" + method);

        auto seen = server.requests().back();
        EXPECT_EQ(seen.method, method);
        EXPECT_EQ(seen.header("User-Agent"), "zuvek-test-agent/1");
        EXPECT_EQ(seen.header("X-Custom"), "value 1");
        EXPECT_EQ(seen.body, c.request.body.value_or("")) << method;
        EXPECT_EQ(seen.has_header("Content-Length"), !c.content_length.empty()) << method;
        EXPECT_EQ(seen.header("Content-Length"), c.content_length) << method;
        EXPECT_EQ(seen.header("Content-Type"), c.content_type) << method;
        EXPECT_FALSE(seen.has_header("Expect")) << method;
    }
}

TEST_F(HttpClientTest, ErrorStatusesAreAnswersUntilRaised) {
    server.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"detail\":\"Нет такой игры\"}", "application/json");
    });
    server.server().Get("/broken", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("oops", "text/plain");
    });
    server.start();

    struct Case {
        std::string path;
        long status;
        std::string text;
        std::string body;
    };
    const Case cases[] = {
        {"/missing", 404, "404 Client Error: Not Found for url: " + url("/missing"),
         "{\"detail\":\"Нет такой игры\"}"},
        {"/broken", 500, "500 Server Error: Internal Server Error for url: " + url("/broken"),
         "oops"},
    };
    for (const auto& c : cases) {
        auto response = client.send(get(c.path));
        EXPECT_EQ(response.status, c.status);
        try {
            response.raise_for_status();
            ADD_FAILURE() << c.path << " did not raise";
        } catch (const HttpError& e) {
            EXPECT_EQ(std::string(e.what()), c.text);
            EXPECT_EQ(e.body(), c.body);
            EXPECT_EQ(e.url(), url(c.path));
        }
    }
}

TEST_F(HttpClientTest, FollowsRedirectsAndReportsTheFinalUrl) {
    server.server().Get("/old", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/new", 302);
    });
    server.server().Get("/new", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("here", "text/plain");
    });
    server.server().Post("/form", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/gone", 303);
    });
    server.server().Get("/gone",
                        [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();

    auto response = client.send(get("/old"));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "here");
    EXPECT_EQ(response.url, url("/new"));

    auto refused = client.send(Request::json("POST", url("/form"), "{}"));
    EXPECT_EQ(refused.status, 404);
    EXPECT_THAT([&] { refused.raise_for_status(); },
                testing::ThrowsMessage<HttpError>(HasSubstr("for url: " + url("/gone"))));
    EXPECT_EQ(server.requests().back().method, "GET");
}

TEST_F(HttpClientTest, RedirectsNeverLeaveHttps) {
    zuvek::test::PlainHttpServer plain;
    server.server().Get("/off-tls", zuvek::test::redirect_to(plain.origin() + "/package.zip"));
    server.start();

    const std::string refusal =
        "Сервер перенаправил запрос на " + plain.origin() + "/package.zip, а разрешён только https";
    EXPECT_THAT([&] { client.send(get("/off-tls")); },
                testing::ThrowsMessage<TransportError>(testing::StrEq(refusal)));
    EXPECT_THAT([&] { client.open(get("/off-tls")); },
                testing::ThrowsMessage<TransportError>(testing::StrEq(refusal)));
    EXPECT_EQ(plain.request_count(), 0u);
}

TEST_F(HttpClientTest, KeepsCookiesForLaterRequestsOnAnyThread) {
    server.server().Get("/sign-in", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "sid=abc123; Path=/; HttpOnly; Secure");
    });
    server.server().Get("/me", [](const httplib::Request&, httplib::Response&) {});
    server.start();

    EXPECT_EQ(client.send(get("/me")).status, 200);
    EXPECT_FALSE(server.requests().back().has_header("Cookie"));
    client.send(get("/sign-in"));
    std::thread([&] { client.send(get("/me")); }).join();
    EXPECT_EQ(server.requests().back().header("Cookie"), "sid=abc123");
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnection) {
    server.server().set_keep_alive_max_count(100);
    server.server().Get("/n", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(100 * 1024, 'n'), "application/octet-stream");
    });
    server.server().Post("/n", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("{}", "application/json");
    });
    server.start();

    for (int i = 0; i < 4; ++i)
        client.send(get("/n"));
    auto stream = client.open(get("/n"));
    std::string body;
    while (stream->read_chunk(body, 16 * 1024)) {
    }
    for (int i = 0; i < 4; ++i)
        client.send(Request::json("POST", url("/n"), "{}"));
    std::thread([&] { client.send(get("/n")); }).join();

    EXPECT_EQ(body.size(), 100u * 1024);
    EXPECT_EQ(server.request_count(), 10u);
    EXPECT_EQ(server.connection_count(), 1u);
}

TEST_F(HttpClientTest, SixteenThreadsAtOnceEachGetTheirOwnAnswer) {
    constexpr int kThreads = 16;
    server.server().new_task_queue = [] { return new httplib::ThreadPool(kThreads * 2); };
    // Sixteen handshakes at once take a busy machine longer than a kept-alive connection's
    // second to deliver each request.
    server.serve_one_request_per_connection();
    std::mutex mutex;
    std::condition_variable all_arrived;
    int in_flight = 0;
    int most_in_flight = 0;
    server.server().Get(R"(/item/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        std::unique_lock lock(mutex);
        most_in_flight = std::max(most_in_flight, ++in_flight);
        all_arrived.notify_all();
        // Every answer waits for all requests to arrive: requests that waited for each other
        // would never get that far.
        all_arrived.wait_for(lock, 10s, [&] { return most_in_flight == kThreads; });
        --in_flight;
        res.set_content("{\"id\":" + req.matches[1].str() + "}", "application/json");
    });
    server.start();

    std::vector<std::string> answers(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            try {
                answers[i] = client.send(get("/item/" + std::to_string(i))).body;
            } catch (const std::exception& e) {
                failures[i] = e.what();
            }
        });
    }
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ(most_in_flight, kThreads);
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(failures[i], "") << i;
        EXPECT_EQ(answers[i], "{\"id\":" + std::to_string(i) + "}") << i;
    }
}

TEST_F(HttpClientTest, RefusesAServerItsTrustedCasDidNotSign) {
    server.server().Get("/", [](const httplib::Request&, httplib::Response&) {});
    server.start();
    HttpsServer stranger;  // another throw-away CA
    zuvek::config::set_ca_bundle(stranger.ca_file().string());
    EXPECT_THROW(client.send(get("/")), TransportError);
    EXPECT_EQ(server.request_count(), 0u);
    if (zuvek::test::running_under_wine()) {
        GTEST_SKIP() << "wine's Schannel does not check a chain against the system's trusted CAs";
    }
    zuvek::config::set_ca_bundle("");
    EXPECT_THROW(client.send(get("/")), TransportError);
    EXPECT_THAT([&] { client.send(get("/")); },
                testing::ThrowsMessage<TransportError>(HasSubstr("certificate")));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, NoDataLimitEndsASilentAnswer) {
    server.server().Get("/silent", [&](const httplib::Request&, httplib::Response& res) {
        gate.wait(10s);
        res.set_content("late", "text/plain");
    });
    server.start();
    auto request = get("/silent");
    request.no_data_timeout = 1s;

    EXPECT_THROW(client.send(request), TransportError);
}

// Each piece comes well within the no-data limit, so only the whole limit can end it.
TEST_F(HttpClientTest, TotalLimitEndsAnAnswerThatKeepsDripping) {
    server.server().Get("/drip", zuvek::test::drip(std::string(100, 'd'), 1, 200ms));
    server.start();
    auto request = get("/drip");
    request.no_data_timeout = 1s;
    request.total_timeout = 1s;

    const auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(client.send(request), zuvek::http::TimeoutError);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

// Counted after the transfer compression is undone: a few kilobytes of gzip stop at the limit
// like a body that long on the wire, and a body of exactly the limit is read whole.
TEST_F(HttpClientTest, BodiesReadWholeStopAtTheirLimit) {
    constexpr std::uint64_t LIMIT = 1024 * 1024;
    server.server().Get("/exact", zuvek::test::endless_body(LIMIT));
    server.server().Get("/long", zuvek::test::endless_body(LIMIT + 1));
    server.server().Get("/bomb", zuvek::test::gzip_bomb(LIMIT + 1));
    server.start();

    const std::pair<std::string, bool> cases[] = {
        {"/exact", true}, {"/long", false}, {"/bomb", false}};
    for (const auto& [path, fits] : cases) {
        SCOPED_TRACE(path);
        auto request = get(path);
        request.body_limit = LIMIT;
        if (fits) {
            EXPECT_EQ(client.send(request).body.size(), LIMIT);
            continue;
        }
        EXPECT_THAT([&] { client.send(request); },
                    testing::ThrowsMessage<BodyTooLargeError>(
                        testing::StrEq("Ответ сервера слишком большой: больше 1 МБ")));
    }
}

// Without a limit of its own a request stops at 64 MiB: an answer, and the error body of a
// stream, which is read whole too.
TEST_F(HttpClientTest, EveryBodyReadWholeIsBoundedByDefault) {
    constexpr std::uint64_t BOMB = 100 * 1024 * 1024;
    const auto bomb = zuvek::test::gzip_bomb(BOMB);
    server.server().Get("/answer", bomb);
    server.server().Get("/refusal", [&](const httplib::Request& req, httplib::Response& res) {
        bomb(req, res);
        res.status = 500;
    });
    server.start();

    EXPECT_THAT([&] { client.send(get("/answer")); },
                testing::ThrowsMessage<BodyTooLargeError>(
                    testing::StrEq("Ответ сервера слишком большой: больше 64 МБ")));
    auto stream = client.open(get("/refusal"));
    try {
        stream->raise_for_status();
        ADD_FAILURE() << "500 did not raise";
    } catch (const HttpError& e) {
        EXPECT_EQ(e.status(), 500);
        EXPECT_EQ(e.body().size(), zuvek::http::kDefaultBodyLimit);
    }
}

TEST(HttpConnectLimit, EndsAHandshakeThatNeverCompletes) {
    RawServer silent(std::nullopt);  // the kernel accepts the connection, nobody answers
    Gate done;
    // Without a working limit the handshake would wait for minutes; refusing it after a while
    // ends the test with a failure that is not a time-out.
    std::thread watchdog([&] {
        if (!done.wait(10s))
            silent.close_listener();
    });
    Client client;
    Request request;
    request.url = silent.url("https");
    request.connect_timeout = 300ms;

    EXPECT_THAT([&] { client.send(request); },
                testing::ThrowsMessage<TransportError>(HasSubstr("time")));
    done.open();
    watchdog.join();
}

// The parts a form handler saw, in the order they arrived.
struct SeenPart {
    std::string name;
    std::string filename;
    std::string content_type;
    std::string content;
};

TEST_F(HttpClientTest, MultipartSendsPartsInOrderAndFilesFromDiskWithoutContentType) {
    std::vector<SeenPart> parts;
    std::string request_content_type;
    server.server().Post("/form", [&](const httplib::Request& req, httplib::Response&,
                                      const httplib::ContentReader& read) {
        request_content_type = req.get_header_value("Content-Type");
        read(
            [&](const httplib::MultipartFormData& part) {
                parts.push_back({part.name, part.filename, part.content_type, ""});
                return true;
            },
            [&](const char* data, std::size_t size) {
                parts.back().content.append(data, size);
                return true;
            });
    });
    server.start();
    std::string archive(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < archive.size(); ++i)
        archive[i] = pattern_byte(i);
    auto game = write_file("game.zip", archive);
    auto cover = write_file("cover.png", "\x89PNG fake");

    Request request;
    request.method = "POST";
    request.url = url("/form");
    request.multipart = Multipart()
                            .add_text("title", "Игра \"Тест\"")
                            .add_text("price", "0")
                            .add_file("file", game, "game.zip")
                            .add_file("cover", cover, "обложка \"1\".png");
    EXPECT_EQ(client.send(request).status, 200);

    EXPECT_THAT(request_content_type, testing::StartsWith("multipart/form-data; boundary="));
    ASSERT_EQ(parts.size(), 4u);
    const SeenPart expected[] = {
        {"title", "", "", "Игра \"Тест\""},
        {"price", "", "", "0"},
        {"file", "game.zip", "", archive},
        {"cover", "обложка %221%22.png", "", "\x89PNG fake"},
    };
    for (std::size_t i = 0; i < parts.size(); ++i) {
        EXPECT_EQ(parts[i].name, expected[i].name);
        EXPECT_EQ(parts[i].filename, expected[i].filename);
        EXPECT_EQ(parts[i].content_type, "") << parts[i].name;
        EXPECT_TRUE(parts[i].content == expected[i].content) << parts[i].name;
    }
}

TEST_F(HttpClientTest, MultipartWithAMissingFileSendsNothing) {
    server.server().Post("/form", [](const httplib::Request&, httplib::Response&) {});
    server.start();
    Request request;
    request.method = "PUT";
    request.url = url("/form");
    request.multipart = Multipart().add_file("file", work.path() / "gone.png", "gone.png");

    EXPECT_THAT([&] { client.send(request); },
                testing::ThrowsMessage<std::filesystem::filesystem_error>(
                    HasSubstr("No such file or directory")));
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(HttpClientTest, OpenReturnsOnceTheHeadHasArrived) {
    std::atomic<bool> body_started{false};
    server.server().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", "attachment; filename=\"game.zip\"");
        res.set_content_provider(7, "application/octet-stream",
                                 [&](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     gate.wait(5s);
                                     body_started = true;
                                     return sink.write("payload", 7);
                                 });
    });
    server.start();

    auto stream = client.open(get("/slow"));
    EXPECT_FALSE(body_started);
    EXPECT_EQ(stream->status(), 200);
    EXPECT_EQ(stream->reason(), "OK");
    EXPECT_EQ(stream->headers().at("content-disposition"), "attachment; filename=\"game.zip\"");
    EXPECT_EQ(stream->headers().at("CONTENT-LENGTH"), "7");
    gate.open();
    std::string body;
    while (stream->read_chunk(body, 3)) {
    }
    EXPECT_EQ(body, "payload");
}

// Served once as is with a length and once compressed and chunked: a few kilobytes of a
// compressed stream unpack to megabytes, which must not all be unpacked at once.
TEST_F(HttpClientTest, StreamsA64MiBBodyInBoundedChunks) {
    constexpr std::size_t kSize = 64 * 1024 * 1024;
    constexpr std::size_t kChunk = 16 * 1024;
    auto piece_at = [](std::size_t offset) {
        std::string piece(std::min<std::size_t>(kSize - offset, 256 * 1024), '\0');
        for (std::size_t i = 0; i < piece.size(); ++i)
            piece[i] = pattern_byte(offset + i);
        return piece;
    };
    server.server().Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kSize, "application/octet-stream",
                                 [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     auto piece = piece_at(offset);
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    server.server().Get("/packed", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [&](std::size_t offset, httplib::DataSink& sink) {
                                             if (offset == kSize) {
                                                 sink.done();
                                                 return true;
                                             }
                                             auto piece = piece_at(offset);
                                             return sink.write(piece.data(), piece.size());
                                         });
    });
    server.start();

    for (const std::string path : {"/plain", "/packed"}) {
        SCOPED_TRACE(path);
        const auto resident_before = resident_bytes();
        auto stream = client.open(get(path));
        EXPECT_EQ(stream->headers().contains("Content-Encoding"), path == "/packed");
        std::size_t received = 0;
        std::size_t largest_buffer = 0;
        std::size_t most_resident = resident_before;
        bool intact = true;
        std::string chunk;
        while (true) {
            chunk.clear();
            if (!stream->read_chunk(chunk, kChunk))
                break;
            ASSERT_GE(chunk.size(), 1u);
            ASSERT_LE(chunk.size(), kChunk);
            for (std::size_t i = 0; i < chunk.size() && intact; ++i) {
                intact = chunk[i] == pattern_byte(received + i);
            }
            received += chunk.size();
            largest_buffer = std::max(largest_buffer, stream->buffered_bytes());
            if (received % (4 * 1024 * 1024) < kChunk) {
                most_resident = std::max(most_resident, resident_bytes());
            }
        }

        EXPECT_EQ(received, kSize);
        EXPECT_TRUE(intact);
        EXPECT_LE(largest_buffer, 8 * kChunk);
        if (kResidentMemoryTellsBuffering) {
            EXPECT_LT(most_resident - resident_before, 16u * 1024 * 1024);
        }
    }
}

TEST_F(HttpClientTest, UndoesTransferCompression) {
    std::string text;
    for (int i = 0; text.size() < 300 * 1024; ++i)
        text += "строка " + std::to_string(i) + "\n";
    server.server().Get("/text", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(text, "text/plain; charset=utf-8");
    });
    server.start();

    auto response = client.send(get("/text"));
    EXPECT_THAT(response.headers.at("Content-Encoding"), testing::AnyOf("gzip", "deflate"));
    EXPECT_TRUE(response.body == text);
    EXPECT_FALSE(server.requests().back().header("Accept-Encoding").empty());

    auto stream = client.open(get("/text"));
    std::string streamed;
    while (stream->read_chunk(streamed, 8192)) {
    }
    EXPECT_TRUE(streamed == text);
}

TEST_F(HttpClientTest, ACorruptCompressedBodyIsATransportFailure) {
    server.server().Get("/corrupt", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content("this was never gzip", "application/octet-stream");
    });
    server.start();

    EXPECT_THAT([&] { client.send(get("/corrupt")); },
                testing::ThrowsMessage<TransportError>(HasSubstr("corrupt")));
}

TEST_F(HttpClientTest, ABodyCutShortIsATransportFailure) {
    server.server().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(1024 * 1024, "application/octet-stream",
                                 [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                     if (offset >= 256 * 1024)
                                         return false;
                                     std::string piece(64 * 1024, 'c');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    server.start();

    EXPECT_THROW(client.send(get("/cut")), TransportError);
    auto stream = client.open(get("/cut"));
    std::string body;
    auto read_to_end = [&] {
        while (stream->read_chunk(body, 16 * 1024)) {
        }
    };
    EXPECT_THROW(read_to_end(), TransportError);
    EXPECT_GT(body.size(), 0u);
    EXPECT_LE(body.size(), 256u * 1024);
}

TEST_F(HttpClientTest, ADroppedStreamLeavesTheClientUsable) {
    server.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(32 * 1024 * 1024, "application/octet-stream",
                                 [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                     std::string piece(64 * 1024, 'b');
                                     return sink.write(piece.data(), piece.size());
                                 });
    });
    server.server().Get("/small", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("small", "text/plain");
    });
    server.start();

    {
        auto stream = client.open(get("/big"));
        std::string chunk;
        ASSERT_TRUE(stream->read_chunk(chunk, 1024));
    }
    EXPECT_EQ(client.send(get("/small")).body, "small");
}

TEST_F(HttpClientTest, AStreamedErrorRaisesWithItsBody) {
    server.server().Get("/nope", [](const httplib::Request&, httplib::Response& res) {
        res.status = 403;
        res.set_content("{\"detail\":\"Нет доступа\"}", "application/json");
    });
    server.start();

    auto stream = client.open(get("/nope"));
    EXPECT_EQ(stream->status(), 403);
    try {
        stream->raise_for_status();
        ADD_FAILURE() << "403 did not raise";
    } catch (const HttpError& e) {
        EXPECT_EQ(std::string(e.what()), "403 Client Error: Forbidden for url: " + url("/nope"));
        EXPECT_EQ(e.body(), "{\"detail\":\"Нет доступа\"}");
    }
}

}  // namespace
