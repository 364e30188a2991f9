#include "support/https_server.h"

#include <gtest/gtest.h>

#include "platform/files.h"

#include <chrono>
#include <vector>

namespace {

// The fixture itself: a client that trusts only the throw-away CA reaches it by IP and by name.
TEST(HttpsServerFixture, ServesOverVerifiedTls) {
    zuvek::test::HttpsServer server;
    server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("pong", "text/plain");
    });
    server.start();
    // The OpenSSL client of the fixture's own library matches no IP address on Windows.
    const std::vector<std::string> hosts = zuvek::platform::WINDOWS
                                               ? std::vector<std::string>{"localhost"}
                                               : std::vector<std::string>{"127.0.0.1", "localhost"};
    for (const auto& host : hosts) {
        httplib::SSLClient client(host, server.port());
        client.set_ca_cert_path(server.ca_file().string());
        client.enable_server_certificate_verification(true);
        auto res = client.Get("/ping");
        ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "pong");
    }
    EXPECT_EQ(server.request_count(), hosts.size());
}

// Connects to 127.0.0.1:port without waiting; the socket is ready once the handshake is done.
socket_t start_connect(int port) {
#ifdef _WIN32
    const socket_t socket = ::socket(AF_INET, SOCK_STREAM, 0);
    u_long nonblocking = 1;
    ::ioctlsocket(socket, FIONBIO, &nonblocking);
#else
    const socket_t socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    return socket;
}

bool is_connected(socket_t socket, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int error = 0;
    socklen_t length = sizeof error;
    const int wait_ms = static_cast<int>(std::max<long long>(left.count(), 0));
    return zuvek::test::wait_for_socket(socket, POLLOUT, wait_ms) &&
           ::getsockopt(socket, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) ==
               0 &&
           error == 0;
}

// A screen of covers opens its connections at once, faster than a busy machine accepts them:
// they must wait in the queue instead of being dropped. Nothing accepts before start().
TEST(HttpsServerFixture, QueuesABurstOfConnectionsUntilTheyAreAccepted) {
    constexpr int BURST = 40;
    zuvek::test::HttpsServer server;
    std::vector<socket_t> sockets;
    for (int i = 0; i < BURST; ++i)
        sockets.push_back(start_connect(server.port()));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int connected = 0;
    for (const socket_t socket : sockets) {
        connected += is_connected(socket, deadline);
        zuvek::test::close_socket(socket);
    }
    EXPECT_EQ(connected, BURST);
}

}  // namespace
