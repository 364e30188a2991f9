#include "store/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <string_view>

#include "store/log.h"

namespace zuvek::store {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadChunk = 16 * 1024;
// httplib takes no header line longer than this; a longer one is refused before it is stored.
constexpr std::size_t kMaxHeadLineBytes = 8 * 1024 + 2;
// How long one write may wait for the client to take data.
constexpr auto kWriteTime = std::chrono::seconds(5);

int milliseconds_until(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
}

// Waits for the socket to become readable or writable; false at the deadline or on an error.
bool wait_for(int socket, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd ready{socket, events, 0};
        const int result = ::poll(&ready, 1, milliseconds_until(deadline));
        if (result > 0)
            return true;
        if (result == 0 || errno != EINTR)
            return false;
    }
}

// What a TLS call that did not complete waits for; nothing when it failed for good.
std::optional<short> wanted_events(SSL* tls, int result) {
    switch (SSL_get_error(tls, result)) {
        case SSL_ERROR_WANT_READ:
            return POLLIN;
        case SSL_ERROR_WANT_WRITE:
            return POLLOUT;
        default:
            return std::nullopt;
    }
}

bool accept_tls(SSL* tls, int socket, Clock::time_point deadline) {
    for (;;) {
        const int result = SSL_accept(tls);
        if (result == 1)
            return true;
        const auto events = wanted_events(tls, result);
        if (!events || !wait_for(socket, *events, deadline))
            return false;
    }
}

std::string peer_address(int socket) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address.ss_family == AF_INET6
            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&address)->sin6_addr)
            : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&address)->sin_addr);
    return ::inet_ntop(address.ss_family, raw, text, sizeof text) ? text : "";
}

void ip_and_port(int socket, bool peer, std::string& ip, int& port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    if ((peer ? ::getpeername(socket, raw, &length) : ::getsockname(socket, raw, &length)) != 0)
        return;
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    } else {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    }
    ip = text;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(), [](char wanted, char got) {
               return std::tolower(static_cast<unsigned char>(got)) == wanted;
           });
}

// One TLS connection as httplib reads and writes it. Request heads are handed over line by line,
// once each line is whole, within the head's limits of time, size and lines; bodies within the
// minimum pace. A limit that is hit ends the connection.
class TlsStream final : public httplib::Stream {
  public:
    TlsStream(SSL* tls, int socket, const ConnectionRules& rules)
        : tls_(tls), socket_(socket), rules_(rules) {}

    // The next request starts; its head must be whole by `deadline`.
    void begin_request(Clock::time_point deadline) {
        head_deadline_ = deadline;
        in_head_ = true;
        head_bytes_ = 0;
        head_lines_ = 0;
        line_.clear();
        line_taken_ = 0;
    }

    // Waits up to `deadline` for the first byte of another request.
    bool wait_for_request(Clock::time_point deadline) {
        return !unread().empty() || receive(deadline);
    }

    // A limit was hit or the client went away: nothing more is read from this connection.
    bool failed() const { return failed_; }

    bool is_readable() const override { return !unread().empty() || SSL_pending(tls_) > 0; }

    bool is_writable() const override {
        return !failed_ && wait_for(socket_, POLLOUT, Clock::now() + kWriteTime);
    }

    ssize_t read(char* data, std::size_t size) override {
        if (failed_)
            return -1;
        if (size == 0)
            return 0;
        while (in_head_ && line_.empty())
            if (!take_head_line())
                return fail();
        return line_.empty() ? read_body(data, size) : hand_over_line(data, size);
    }

    ssize_t write(const char* data, std::size_t size) override {
        if (failed_)
            return -1;
        const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
        const auto deadline = Clock::now() + kWriteTime;
        for (;;) {
            const int written = SSL_write(tls_, data, length);
            if (written > 0)
                return written;
            const auto events = wanted_events(tls_, written);
            if (!events || !wait_for(socket_, *events, deadline))
                return fail();
        }
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip_and_port(socket_, true, ip, port);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip_and_port(socket_, false, ip, port);
    }
    socket_t socket() const override { return socket_; }

  private:
    ssize_t fail() {
        failed_ = true;
        return -1;
    }

    std::string_view unread() const { return std::string_view(incoming_).substr(incoming_taken_); }

    void consume(std::size_t count) {
        incoming_taken_ += count;
        if (incoming_taken_ == incoming_.size()) {
            incoming_.clear();
            incoming_taken_ = 0;
        }
    }

    // Appends what TLS has to the incoming bytes, waiting up to `deadline`; false when nothing
    // came by then or the connection ended.
    bool receive(Clock::time_point deadline) {
        char chunk[kReadChunk];
        for (;;) {
            const int count = SSL_read(tls_, chunk, sizeof chunk);
            if (count > 0) {
                incoming_.erase(0, incoming_taken_);
                incoming_taken_ = 0;
                incoming_.append(chunk, static_cast<std::size_t>(count));
                return true;
            }
            const auto events = wanted_events(tls_, count);
            if (!events || !wait_for(socket_, *events, deadline))
                return false;
        }
    }

    // httplib reads a head a byte at a time.
    ssize_t hand_over_line(char* data, std::size_t size) {
        const std::size_t count = std::min(size, line_.size() - line_taken_);
        std::copy_n(line_.data() + line_taken_, count, data);
        line_taken_ += count;
        if (line_taken_ == line_.size()) {
            line_.clear();
            line_taken_ = 0;
        }
        return static_cast<ssize_t>(count);
    }

    // Moves the next whole line of the head into line_, or leaves it empty for a line that is
    // left out; false when the head breaks a limit or does not come in time.
    bool take_head_line() {
        std::size_t end;
        while ((end = unread().find('\n')) == std::string_view::npos) {
            if (unread().size() > kMaxHeadLineBytes ||
                head_bytes_ + unread().size() > rules_.max_head_bytes || !receive(head_deadline_))
                return false;
        }
        std::string line(unread().substr(0, end + 1));
        consume(end + 1);
        head_bytes_ += line.size();
        if (++head_lines_ > rules_.max_head_lines || head_bytes_ > rules_.max_head_bytes ||
            line.size() > kMaxHeadLineBytes)
            return false;
        if (line == "\r\n") {
            in_head_ = false;
            body_start_ = Clock::now();
            body_bytes_ = 0;
        } else if (is_oversized_range(line)) {
            return true;
        }
        line_ = std::move(line);
        return true;
    }

    bool is_oversized_range(std::string_view line) const {
        return starts_with_ignoring_case(line, "range:") &&
               (line.size() > rules_.max_range_bytes ||
                static_cast<std::size_t>(std::count(line.begin(), line.end(), ',')) >=
                    rules_.max_ranges);
    }

    ssize_t read_body(char* data, std::size_t size) {
        if (unread().empty() && !receive(body_deadline()))
            return fail();
        const std::size_t count = std::min(size, unread().size());
        std::copy_n(unread().data(), count, data);
        consume(count);
        body_bytes_ += count;
        return static_cast<ssize_t>(count);
    }

    // When the body read so far would fall below the minimum pace without another byte.
    Clock::time_point body_deadline() const {
        const auto rate = std::max<std::uint64_t>(rules_.min_body_bytes_per_second, 1);
        return body_start_ + rules_.head_time +
               std::chrono::milliseconds((body_bytes_ + 1) * 1000 / rate);
    }

    SSL* tls_;
    int socket_;
    const ConnectionRules& rules_;
    std::string incoming_;  // decrypted bytes; those from incoming_taken_ on are not handed over
    std::size_t incoming_taken_ = 0;
    std::string line_;  // the head line being handed over
    std::size_t line_taken_ = 0;
    bool in_head_ = true;
    bool failed_ = false;
    Clock::time_point head_deadline_;
    std::size_t head_bytes_ = 0;
    std::size_t head_lines_ = 0;
    Clock::time_point body_start_;
    std::uint64_t body_bytes_ = 0;
};

}  // namespace

HttpsServer::HttpsServer(const char* cert, const char* key, ConnectionRules rules)
    : SSLServer(cert, key), rules_(rules) {}

void HttpsServer::widen_backlog() {
    ::listen(svr_sock_, SOMAXCONN);
}

void HttpsServer::cut_all() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (int socket : open_sockets_)
        ::shutdown(socket, SHUT_RDWR);
}

bool HttpsServer::admit(int socket, const std::string& address) {
    std::lock_guard lock(mutex_);
    std::size_t& open = per_address_[address];
    if (stopping_ || open >= rules_.connections_per_address) {
        if (open == 0)
            per_address_.erase(address);
        return false;
    }
    ++open;
    open_sockets_.insert(socket);
    return true;
}

void HttpsServer::release(int socket, const std::string& address) {
    std::lock_guard lock(mutex_);
    open_sockets_.erase(socket);
    if (--per_address_[address] == 0)
        per_address_.erase(address);
}

bool HttpsServer::process_and_close_socket(socket_t socket) {
    const std::string address = peer_address(socket);
    if (admit(socket, address)) {
        ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
        if (SSL* tls = SSL_new(ssl_context())) {
            SSL_set_fd(tls, socket);
            serve(tls, socket);
            // A close_notify, so that the client can tell an ended connection from a cut one.
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        release(socket, address);
    }
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
    return true;
}

void HttpsServer::serve(SSL* tls, int socket) {
    auto head_deadline = Clock::now() + rules_.head_time;
    if (!accept_tls(tls, socket, head_deadline))
        return;
    TlsStream stream(tls, socket, rules_);
    for (std::size_t served = 0; served < rules_.requests_per_connection; ++served) {
        if (served > 0) {
            head_deadline = Clock::now() + rules_.keep_alive_time + rules_.head_time;
            if (!stream.wait_for_request(Clock::now() + rules_.keep_alive_time))
                return;
        }
        stream.begin_request(head_deadline);
        bool client_closes = false;
        const bool last = served + 1 == rules_.requests_per_connection;
        if (!process_request(stream, last, client_closes,
                             [tls](httplib::Request& request) { request.ssl = tls; }) ||
            client_closes || stream.failed() || last)
            return;
    }
}

WorkerPool::~WorkerPool() {
    shutdown();
}

void WorkerPool::enqueue(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    if (jobs_.size() > idle_ && threads_.size() < max_threads_) {
        ++idle_;  // the new thread counts as idle until it takes a job
        threads_.emplace_back([this] { work(); });
    }
    wake_.notify_one();
}

void WorkerPool::shutdown() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_)
        if (thread.joinable())
            thread.join();
}

void WorkerPool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        --idle_;
        if (jobs_.empty())
            return;
        auto job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        try {
            job();
        } catch (const std::exception& error) {
            log_line(std::string("[Server] Сбой соединения: ") + error.what());
        }
        lock.lock();
        ++idle_;
    }
}

std::size_t workers_for_machine(std::size_t connections_per_address) {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    rlimit files{};
    std::size_t open_files = 1024;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        open_files = files.rlim_cur == RLIM_INFINITY ? 1 << 20 : files.rlim_cur;
    // The database and the listening socket need a few more.
    const std::size_t by_files = open_files > 128 ? (open_files - 64) / 2 : 32;
    const std::size_t wanted = std::max(64 * cores, 4 * connections_per_address);
    return std::clamp<std::size_t>(std::min(wanted, by_files), 32, 4096);
}

}  // namespace zuvek::store
