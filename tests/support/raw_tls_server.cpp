#include "support/raw_tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "support/https_server.h"
#include "tls/certificates.h"

namespace zuvek::test {

struct RawTlsServer::Tls {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_server_method()),
                                                              SSL_CTX_free};
};

namespace {

constexpr int POLL_INTERVAL_MS = 50;
constexpr timeval READ_LIMIT{5, 0};

// curl names the header exactly so.
std::size_t content_length(const std::string& head) {
    const std::string name = "\r\nContent-Length: ";
    const std::size_t at = head.find(name);
    return at == std::string::npos ? 0 : std::stoul(head.substr(at + name.size()));
}

// The head, and as much body as it announces.
bool read_request(SSL* ssl) {
    std::string request;
    char buffer[4096];
    for (;;) {
        const std::size_t head_end = request.find("\r\n\r\n");
        if (head_end != std::string::npos &&
            request.size() >= head_end + 4 + content_length(request.substr(0, head_end))) {
            return true;
        }
        const int count = SSL_read(ssl, buffer, sizeof buffer);
        if (count <= 0)
            return false;
        request.append(buffer, static_cast<std::size_t>(count));
    }
}

}  // namespace

RawTlsServer::RawTlsServer(const std::string& status_line, const std::string& body)
    : folder_(make_temp_folder("zuvek-raw-tls")), tls_(std::make_unique<Tls>()) {
    const tls::CertificateFiles files = tls::generate_loopback_certificates(folder_);
    ca_file_ = files.ca_cert;
    if (SSL_CTX_use_certificate_chain_file(tls_->context.get(), files.server_cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context.get(), files.server_key.c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("raw TLS server: certificate not usable");
    }
    reply_ = status_line +
             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;

    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("raw TLS server cannot listen");
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
}

RawTlsServer::~RawTlsServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string RawTlsServer::origin() const {
    return "https://127.0.0.1:" + std::to_string(port_);
}

void RawTlsServer::serve() {
    while (!stop_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, POLL_INTERVAL_MS) <= 0)
            continue;
        const int connection = ::accept(listener_, nullptr, nullptr);
        if (connection < 0)
            continue;
        // A client that never sends must not hold up the server's end.
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &READ_LIMIT, sizeof READ_LIMIT);
        answer(connection);
        ::close(connection);
    }
}

void RawTlsServer::answer(int connection) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_->context.get()), SSL_free);
    SSL_set_fd(ssl.get(), connection);
    if (SSL_accept(ssl.get()) != 1 || !read_request(ssl.get()))
        return;
    if (SSL_write(ssl.get(), reply_.data(), static_cast<int>(reply_.size())) > 0)
        ++answered_;
    SSL_shutdown(ssl.get());
}

}  // namespace zuvek::test
