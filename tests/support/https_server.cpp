#include "support/https_server.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <stdexcept>

#include "core/config.h"
#include "core/console.h"
#include "tls/certificates.h"

namespace zuvek::test {

std::string loopback_origin(const std::string& scheme, int port) {
    return scheme + "://" + LOOPBACK_HOST + ":" + std::to_string(port);
}

std::filesystem::path make_temp_folder(const std::string& prefix) {
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    const auto base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::unique_lock lock(mutex);
        const auto name = prefix + "-" + std::to_string(random() % 1000000000);
        lock.unlock();
        // create_directory tells whether this call made the folder, so no two tests share one.
        if (std::filesystem::create_directory(base / name))
            return base / name;
    }
    throw std::runtime_error("no temporary folder can be made in " + base.string());
}

std::string ReceivedRequest::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
}

bool ReceivedRequest::has_header(const std::string& name) const {
    return headers.find(name) != headers.end();
}

namespace {

// The library listens with a queue of five waiting connections. A burst of connections (a
// screen of covers) overflows it while the accepting thread waits for a core, and the dropped
// connects then time out; listening again on the same socket lengthens its queue.
int bind_with_long_queue(httplib::Server& server) {
    socket_t listener = INVALID_SOCKET;
    server.set_socket_options([&listener](socket_t socket) {
        httplib::default_socket_options(socket);
        listener = socket;
    });
    const int port = server.bind_to_any_port(LOOPBACK_ADDRESS);
    server.set_socket_options(httplib::default_socket_options);
    if (port <= 0 || ::listen(listener, SOMAXCONN) != 0)
        throw std::runtime_error("test HTTPS server cannot bind");
    return port;
}

}  // namespace

HttpsServer::HttpsServer() : folder_(make_temp_folder("zuvek-tls")) {
    auto files = tls::generate_loopback_certificates(folder_);
    ca_file_ = files.ca_cert;
    server_ = std::make_unique<httplib::SSLServer>(files.server_cert.string().c_str(),
                                                   files.server_key.string().c_str());
    if (!server_->is_valid())
        throw std::runtime_error("test HTTPS server is not valid");
    // stop() waits for every kept-alive connection to time out, and the launcher's process-wide
    // client keeps its connections open: a short keep-alive keeps test teardown short.
    server_->set_keep_alive_timeout(1);
    // Head and body go out in separate writes; without this each answer on a kept-alive
    // connection waits for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // A request is logged when its head arrives, so that tests see requests whose handlers are
    // still running; its body is read only after routing and is added once the handler is done.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        ReceivedRequest copy{req.method, req.path, req.headers, {}, {}, req.remote_port};
        std::lock_guard lock(mutex_);
        awaiting_body_[&req] = requests_.size();
        requests_.push_back(std::move(copy));
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->set_post_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(mutex_);
        auto it = awaiting_body_.find(&req);
        if (it == awaiting_body_.end())
            return;
        requests_[it->second].body = req.body;
        requests_[it->second].files = req.files;
        awaiting_body_.erase(it);
    });
    port_ = bind_with_long_queue(*server_);
}

HttpsServer::~HttpsServer() {
    stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void HttpsServer::serve_one_request_per_connection() {
    // The answer says "Connection: close", so the client never sends on a connection the server
    // is about to drop, and stop() finds no idle connection to wait for. A new connection's
    // request gets the library's default time to arrive: dropping it sooner made a busy machine's
    // late request fail with an empty reply.
    server_->set_keep_alive_max_count(1);
    server_->set_keep_alive_timeout(CPPHTTPLIB_KEEPALIVE_TIMEOUT_SECOND);
}

void HttpsServer::start() {
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::yield();
}

void HttpsServer::stop() {
    if (!thread_.joinable())
        return;
    server_->stop();
    thread_.join();
}

std::string HttpsServer::origin() const {
    return loopback_origin("https", port_);
}

std::vector<ReceivedRequest> HttpsServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t HttpsServer::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::size_t HttpsServer::connection_count() const {
    std::lock_guard lock(mutex_);
    std::set<int> ports;
    for (const auto& r : requests_)
        ports.insert(r.remote_port);
    return ports.size();
}

UseServer::UseServer(const HttpsServer& server) : UseServer(server.origin(), server.ca_file()) {}

UseServer::UseServer(std::string origin, std::filesystem::path ca_file)
    : previous_origin_(config::BASE_URL()), previous_ca_(config::CA_BUNDLE()) {
    config::set_base_url(std::move(origin));
    config::set_ca_bundle(ca_file.string());
}

UseServer::~UseServer() {
    config::set_base_url(previous_origin_);
    config::set_ca_bundle(previous_ca_);
}

TempWorkDir::TempWorkDir()
    : previous_(std::filesystem::current_path()), path_(make_temp_folder("zuvek-work")) {
    std::filesystem::current_path(path_);
}

TempWorkDir::~TempWorkDir() {
    std::filesystem::current_path(previous_);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

struct ConsoleCapture::Shared {
    std::mutex mutex;
    std::vector<std::string> lines;
};

ConsoleCapture::ConsoleCapture() : shared_(std::make_shared<Shared>()) {
    console::set_sink([shared = shared_](std::string_view line) {
        std::lock_guard lock(shared->mutex);
        shared->lines.emplace_back(line);
    });
}

ConsoleCapture::~ConsoleCapture() {
    console::set_sink({});
}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

bool ConsoleCapture::contains(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

LoopbackListener::LoopbackListener() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (socket_ == INVALID_SOCKET ||
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket_, 16) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close();
        throw std::runtime_error("loopback listener cannot listen");
    }
    port_ = ntohs(address.sin_port);
}

LoopbackListener::~LoopbackListener() {
    close();
}

socket_t LoopbackListener::accept(int wait_ms) const {
    if (!wait_for_socket(socket_, POLLIN, wait_ms))
        return INVALID_SOCKET;
    return ::accept(socket_, nullptr, nullptr);
}

void LoopbackListener::close() {
    if (socket_ != INVALID_SOCKET)
        close_socket(socket_);
    socket_ = INVALID_SOCKET;
}

bool running_under_wine() {
#ifdef _WIN32
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
    return false;
#endif
}

bool wait_for_socket(socket_t socket, short events, int wait_ms) {
    pollfd waiting{socket, events, 0};
#ifdef _WIN32
    return WSAPoll(&waiting, 1, wait_ms) == 1;
#else
    return ::poll(&waiting, 1, wait_ms) == 1;
#endif
}

void close_socket(socket_t socket) {
    httplib::detail::close_socket(socket);
}

void limit_receive_wait(socket_t socket, int seconds) {
#ifdef _WIN32
    const DWORD limit = static_cast<DWORD>(seconds) * 1000;
#else
    const timeval limit{seconds, 0};
#endif
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                 sizeof limit);
}

}  // namespace zuvek::test
