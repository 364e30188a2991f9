#include "support/raw_tls_server.h"

#include <openssl/ssl.h>

#include <memory>
#include <stdexcept>

#include "tls/certificates.h"

namespace zuvek::test {

struct RawTlsServer::Tls {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context{SSL_CTX_new(TLS_server_method()),
                                                              SSL_CTX_free};
};

namespace {

constexpr int POLL_INTERVAL_MS = 50;
constexpr int READ_LIMIT_SECONDS = 5;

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
    if (SSL_CTX_use_certificate_chain_file(tls_->context.get(),
                                           files.server_cert.string().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(tls_->context.get(), files.server_key.string().c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
        throw std::runtime_error("raw TLS server: certificate not usable");
    }
    reply_ = status_line +
             "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
             "\r\nConnection: close\r\n\r\n" + body;

    thread_ = std::thread([this] { serve(); });
}

RawTlsServer::~RawTlsServer() {
    stop_ = true;
    thread_.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string RawTlsServer::origin() const {
    return loopback_origin("https", listener_.port());
}

void RawTlsServer::serve() {
    while (!stop_) {
        const socket_t connection = listener_.accept(POLL_INTERVAL_MS);
        if (connection == INVALID_SOCKET)
            continue;
        // A client that never sends must not hold up the server's end.
        limit_receive_wait(connection, READ_LIMIT_SECONDS);
        answer(connection);
        close_socket(connection);
    }
}

void RawTlsServer::answer(socket_t connection) {
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(tls_->context.get()), SSL_free);
    SSL_set_fd(ssl.get(), static_cast<int>(connection));
    if (SSL_accept(ssl.get()) != 1 || !read_request(ssl.get()))
        return;
    if (SSL_write(ssl.get(), reply_.data(), static_cast<int>(reply_.size())) > 0)
        ++answered_;
    SSL_shutdown(ssl.get());
}

}  // namespace zuvek::test
