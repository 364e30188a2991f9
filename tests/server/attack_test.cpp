#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "raw_connection.h"
#include "store_fixture.h"

// What one client can do to the server's workers and memory, tried from loopback as an attacker
// would: the attacker comes from 127.0.0.1, the legitimate client from 127.0.0.2. Every loop
// here is bounded in time, and the memory tests stop the attack once the process passes 2 GB.
namespace zuvek::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* kAttacker = "127.0.0.1";
constexpr const char* kClient = "127.0.0.2";

// Raises `over` once this process holds more than 2 GB, so that a regression stops its attack
// before it can take the machine.
class MemoryGuard {
  public:
    MemoryGuard()
        : thread_([this] {
              while (!done_) {
                  if (resident_mib() > 2048)
                      over = true;
                  std::this_thread::sleep_for(20ms);
              }
          }) {}
    ~MemoryGuard() {
        done_ = true;
        thread_.join();
    }
    std::atomic<bool> over = false;

  private:
    std::atomic<bool> done_ = false;
    std::thread thread_;
};

class AttackTest : public StoreTest {
  protected:
    std::unique_ptr<RawConnection> connect(
        const char* source, RawConnection::Handshake handshake = RawConnection::Handshake::Tls) {
        return std::make_unique<RawConnection>(server_->port(), *server_->generated_ca(), handshake,
                                               source);
    }

    // How long a real sign-in from the legitimate client takes, its TLS handshake included;
    // a day when it is not answered with 200.
    Clock::duration legitimate_sign_in() {
        const auto start = Clock::now();
        auto connection = connect(kClient);
        const std::string body = R"({"login": "player", "password": "player123"})";
        if (!connection->ready() ||
            !connection->send("POST /users/login/ HTTP/1.1\r\nHost: localhost\r\n"
                              "Content-Type: application/json\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\n\r\n" + body) ||
            !connection->answer().starts_with("HTTP/1.1 200"))
            return 24h;
        return Clock::now() - start;
    }

    // Runs `attack` on `count` threads of its own until `seconds` have passed.
    static void on_threads(int count, std::chrono::milliseconds time,
                           const std::function<void(const std::atomic<bool>& stop)>& attack) {
        std::atomic<bool> stop = false;
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i)
            threads.emplace_back([&] { attack(stop); });
        std::this_thread::sleep_for(time);
        stop = true;
        for (auto& thread : threads)
            thread.join();
    }
};

// Tiny header lines, as fast as the connection takes them: each of them once cost the server a
// stored header, and 20 such connections took it past 4 GB.
TEST_F(AttackTest, AFloodOfHeaderLinesLeavesTheServerSmall) {
    MemoryGuard guard;
    const std::size_t before = resident_mib();
    std::string lines;
    for (int i = 0; i < 1000; ++i)
        lines += "a:b\r\n";
    for (int burst = 0; burst < 3 && !guard.over; ++burst) {
        on_threads(20, 1500ms, [&](const std::atomic<bool>& stop) {
            while (!stop && !guard.over) {
                auto connection = connect(kAttacker);
                connection->send("GET /games/ HTTP/1.1\r\nHost: localhost\r\n");
                while (!stop && !guard.over && connection->send(lines)) {
                }
            }
        });
    }
    ASSERT_FALSE(guard.over) << "the server passed 2 GB";
    if (kResidentMemoryTellsUse) {
        EXPECT_LT(resident_mib(), before + 400);
    }
    EXPECT_LT(legitimate_sign_in(), 2s);
}

TEST_F(AttackTest, ARequestHeadIsRefusedPastItsLinesOrBytes) {
    struct Case {
        std::string name, headers;
        bool answered;
    };
    std::string many_lines, many_bytes, just_under;
    for (int i = 0; i < 120; ++i)
        many_lines += "X-Line: " + std::to_string(i) + "\r\n";
    for (int i = 0; i < 10; ++i)
        many_bytes += "X-Long: " + std::string(7000, 'a') + "\r\n";
    for (int i = 0; i < 8; ++i)
        just_under += "X-Long: " + std::string(7000, 'a') + "\r\n";
    for (const Case& c : {Case{"120 lines", many_lines, false}, Case{"70 KB", many_bytes, false},
                          Case{"56 KB in 9 lines", just_under, true}}) {
        auto connection = connect(kClient);
        connection->send("GET /launcher/version/ HTTP/1.1\r\nHost: localhost\r\n" + c.headers +
                         "\r\n");
        const std::string answer = connection->answer();
        EXPECT_EQ(answer.starts_with("HTTP/1.1 200"), c.answered) << c.name << ": " << answer;
        if (!c.answered) {
            EXPECT_TRUE(connection->closed_within(2s)) << c.name;
        }
    }
}

// A Range of thousands of parts was read by a recursive pattern that left megabytes of stack
// resident in every worker that read one.
TEST_F(AttackTest, LongRangeHeadersAreAnsweredWithTheWholeFileAndCostNoMemory) {
    MemoryGuard guard;
    std::string parts = "bytes=0-1";
    for (int i = 1; i < 1600; ++i)
        parts += ",0-1";
    const std::string cover =
        body(call("GET", "/games/", std::nullopt, player_token()))[0].value("cover_path", "");
    ASSERT_FALSE(cover.empty());
    const std::size_t before = resident_mib();
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 150 && !guard.over; ++i) {
        connections.push_back(connect(kClient));
        ASSERT_TRUE(connections.back()->ready()) << i;
    }
    for (const auto& connection : connections)
        connection->send("GET /" + cover + " HTTP/1.1\r\nHost: localhost\r\nRange: " + parts +
                         "\r\n\r\n");
    for (const auto& connection : connections) {
        const std::string answer = connection->answer();
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer.substr(0, 200);
        EXPECT_EQ(answer.find("Content-Range"), std::string::npos);
    }
    ASSERT_FALSE(guard.over) << "the server passed 2 GB";
    if (kResidentMemoryTellsUse) {
        EXPECT_LT(resident_mib(), before + 100);
    }

    auto few = connect(kClient);
    few->send("GET /" + cover + " HTTP/1.1\r\nHost: localhost\r\nRange: bytes=0-3\r\n\r\n");
    EXPECT_TRUE(few->answer().starts_with("HTTP/1.1 206"));
}

// Connections that never send a request, or send their bodies a byte at a time, once held every
// worker: the real client waited for as long as they lasted.
TEST_F(AttackTest, IdleAndSlowConnectionsOfOneAddressLeaveWorkersForOthers) {
    options.max_workers = 32;
    options.connections_per_address = 8;
    restart();
    std::vector<std::unique_ptr<RawConnection>> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back(connect(kAttacker, RawConnection::Handshake::None));
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(connect(kAttacker));
        slow.back()->send(
            "POST /users/login/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
            "Content-Length: 1000\r\n\r\n{");
    }
    for (int i = 0; i < 5; ++i)
        EXPECT_LT(legitimate_sign_in(), 2s) << i;
    std::size_t open = 0;
    for (const auto* group : {&idle, &slow})
        for (const auto& connection : *group)
            open += connection->closed_within(200ms) ? 0 : 1;
    EXPECT_LE(open, 8u);
}

TEST_F(AttackTest, ABodyBelowTheMinimumPaceIsCutAndAQuickOneIsRead) {
    options.head_timeout_seconds = 1;
    options.min_body_bytes_per_second = 1024;
    restart();
    auto slow = connect(kClient);
    slow->send(
        "POST /users/login/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: 1000\r\n\r\n");
    const auto start = Clock::now();
    bool closed = false;
    while (!closed && Clock::now() - start < 5s) {
        slow->send("{");
        closed = slow->closed_within(100ms);
    }
    EXPECT_TRUE(closed);
    EXPECT_LT(Clock::now() - start, 4s);

    // 60 KB at once is well above the pace.
    const std::string body = R"({"login": "player", "password": "player123", "pad": ")" +
                             std::string(60000, 'x') + R"("})";
    auto quick = connect(kClient);
    quick->send(
        "POST /users/login/ HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(quick->answer().starts_with("HTTP/1.1 200"));
}

}  // namespace
}  // namespace zuvek::test
