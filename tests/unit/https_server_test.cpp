#include "support/https_server.h"

#include <gtest/gtest.h>

namespace {

// The fixture itself: a client that trusts only the throw-away CA reaches it by IP and by name.
TEST(HttpsServerFixture, ServesOverVerifiedTls) {
    zuvek::test::HttpsServer server;
    server.server().Get("/ping", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("pong", "text/plain");
    });
    server.start();
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        httplib::SSLClient client(host, server.port());
        client.set_ca_cert_path(server.ca_file().c_str());
        client.enable_server_certificate_verification(true);
        auto res = client.Get("/ping");
        ASSERT_TRUE(res) << host << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->body, "pong");
    }
    EXPECT_EQ(server.request_count(), 2u);
}

}  // namespace
