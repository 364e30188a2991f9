#pragma once

#include <openssl/ssl.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zuvek::test {

// A loopback connection to the store that sends bytes exactly as given and reads answers by
// hand: for what the launcher's client never does (no body length, idling, dribbling a head).
class RawConnection {
  public:
    enum class Handshake { Tls, None };

    // `source`: the loopback address the connection comes from, as another client's would.
    RawConnection(int port, const std::filesystem::path& ca, Handshake handshake = Handshake::Tls,
                  const std::string& source = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // The TCP connection stands and, with Handshake::Tls, the verified TLS handshake is done.
    bool ready() const { return ready_; }
    bool send(std::string_view bytes);
    // One answer: its head and the body its Content-Length announces; empty when the server
    // closes first.
    std::string answer();
    // Everything until the server closes.
    std::string rest();
    // Waits up to `limit` for the server to end the connection.
    bool closed_within(std::chrono::milliseconds limit);

  private:
    // Appends what arrives within `limit` to the buffer; notes when the server has closed.
    void receive(std::chrono::milliseconds limit);
    // Receives until `enough` holds; false when the server closed or ten seconds passed first.
    bool receive_until(const std::function<bool()>& enough);

    int socket_ = -1;
    SSL_CTX* context_ = nullptr;
    SSL* tls_ = nullptr;
    bool ready_ = false;
    bool closed_ = false;
    std::string buffer_;
};

}  // namespace zuvek::test
