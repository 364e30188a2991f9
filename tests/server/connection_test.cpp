#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <arpa/inet.h>

#include "store_fixture.h"

namespace zuvek::test {
namespace {

// Writes raw bytes over TLS, one TLS record per piece, as a client that does not play by the
// rules would; returns everything the server sends back until it closes.
std::string exchange_raw(int port, const std::filesystem::path& ca,
                         const std::vector<std::string>& pieces) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context, ca.c_str(), nullptr);
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    std::string answer;
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        SSL* tls = SSL_new(context);
        SSL_set_fd(tls, socket);
        SSL_set_tlsext_host_name(tls, "localhost");
        SSL_set1_host(tls, "localhost");
        bool sent = SSL_connect(tls) == 1;
        for (const auto& piece : pieces)
            sent = sent && SSL_write(tls, piece.data(), static_cast<int>(piece.size())) > 0;
        if (sent) {
            char buffer[4096];
            for (int count; (count = SSL_read(tls, buffer, sizeof buffer)) > 0;)
                answer.append(buffer, count);
        }
        SSL_free(tls);
    }
    ::close(socket);
    SSL_CTX_free(context);
    return answer;
}

using ConnectionTest = StoreTest;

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

    const std::string answer =
        exchange_raw(server_->port(), *server_->generated_ca(), {refused, smuggled});
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 413")) << answer;
    EXPECT_NE(answer.find("Слишком большой запрос"), std::string::npos);
    EXPECT_EQ(answer.find("HTTP/1.1 201"), std::string::npos);
    EXPECT_EQ(files_in("outbox"), 0u);
    EXPECT_EQ(
        call("POST", "/users/login/", json{{"login", "smuggled"}, {"password", "secret1"}}).status,
        401);
}

}  // namespace
}  // namespace zuvek::test
