#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "support/https_server.h"

namespace zuvek::test {

// A loopback HTTPS server that answers every request with the same hand-written bytes, for
// answers the HTTPS fixture cannot give (a reason phrase of the server's own). Each connection
// gets one answer and is closed. Trusted through its own throw-away CA, like HttpsServer.
class RawTlsServer {
  public:
    // `status_line` without its line break, e.g. "HTTP/1.1 409 Already Registered".
    RawTlsServer(const std::string& status_line, const std::string& body);
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    std::string origin() const;  // loopback_origin("https", port)
    const std::filesystem::path& ca_file() const { return ca_file_; }
    int requests_answered() const { return answered_; }

  private:
    struct Tls;
    void serve();
    void answer(socket_t connection);

    std::filesystem::path folder_;
    std::filesystem::path ca_file_;
    std::unique_ptr<Tls> tls_;
    std::string reply_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

}  // namespace zuvek::test
