#include "raw_connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <regex>
#include <utility>

namespace zuvek::test {

RawConnection::RawConnection(int port, const std::filesystem::path& ca, Handshake handshake,
                             const std::string& source) {
    socket_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return;
    if (handshake == Handshake::None) {
        ready_ = true;
        return;
    }
    context_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_load_verify_locations(context_, ca.c_str(), nullptr);
    SSL_CTX_set_verify(context_, SSL_VERIFY_PEER, nullptr);
    tls_ = SSL_new(context_);
    SSL_set_fd(tls_, socket_);
    SSL_set_tlsext_host_name(tls_, "localhost");
    SSL_set1_host(tls_, "localhost");
    ready_ = SSL_connect(tls_) == 1;
}

RawConnection::~RawConnection() {
    if (tls_)
        SSL_free(tls_);
    if (context_)
        SSL_CTX_free(context_);
    if (socket_ >= 0)
        ::close(socket_);
}

bool RawConnection::send(std::string_view bytes) {
    if (!ready_ || closed_)
        return false;
    if (!tls_)
        return ::send(socket_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    return SSL_write(tls_, bytes.data(), static_cast<int>(bytes.size())) > 0;
}

void RawConnection::receive(std::chrono::milliseconds limit) {
    if (closed_)
        return;
    if (!tls_ || SSL_pending(tls_) == 0) {
        pollfd readable{socket_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(limit.count())) <= 0)
            return;
    }
    char chunk[16384];
    const int count = tls_ ? SSL_read(tls_, chunk, sizeof chunk)
                           : static_cast<int>(::recv(socket_, chunk, sizeof chunk, 0));
    if (count <= 0)
        closed_ = true;
    else
        buffer_.append(chunk, static_cast<std::size_t>(count));
}

bool RawConnection::receive_until(const std::function<bool()>& enough) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!enough()) {
        if (closed_ || std::chrono::steady_clock::now() > deadline)
            return false;
        receive(std::chrono::milliseconds(100));
    }
    return true;
}

std::string RawConnection::answer() {
    if (!receive_until([&] { return buffer_.find("\r\n\r\n") != std::string::npos; }))
        return {};
    const std::size_t head_end = buffer_.find("\r\n\r\n") + 4;
    std::smatch length;
    const std::string head = buffer_.substr(0, head_end);
    const std::size_t body =
        std::regex_search(head, length,
                          std::regex(R"(\r\ncontent-length: *(\d+))", std::regex::icase))
            ? std::stoul(length[1])
            : 0;
    if (!receive_until([&] { return buffer_.size() >= head_end + body; }))
        return {};
    std::string whole = buffer_.substr(0, head_end + body);
    buffer_.erase(0, head_end + body);
    return whole;
}

std::string RawConnection::rest() {
    receive_until([this] { return closed_; });
    return std::exchange(buffer_, {});
}

bool RawConnection::closed_within(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!closed_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        receive(left);
    }
    return true;
}

}  // namespace zuvek::test
