#pragma once

#include <httplib.h>

#ifndef _WIN32
#include <poll.h>
#endif

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zuvek::test {

// One request as the server received it.
struct ReceivedRequest {
    std::string method;
    std::string path;  // without the query
    httplib::Headers headers;
    std::string body;                     // filled in once the handler has answered
    httplib::MultipartFormDataMap files;  // multipart parts, text fields included; likewise
    int remote_port = 0;                  // tells connections apart
    std::string header(const std::string& name) const;  // empty when absent
    bool has_header(const std::string& name) const;
};

// An HTTPS server on a free loopback port with a throw-away CA made at construction.
// Register handlers through server(), then start(). Every request is logged.
class HttpsServer {
  public:
    HttpsServer();
    ~HttpsServer();

    httplib::SSLServer& server() { return *server_; }
    // For servers of a client that keeps its connections for the whole process (the launcher):
    // each connection carries one request and is closed with its answer.
    void serve_one_request_per_connection();
    void start();
    void stop();

    int port() const { return port_; }
    std::string origin() const;  // loopback_origin("https", port())
    const std::filesystem::path& ca_file() const { return ca_file_; }

    std::vector<ReceivedRequest> requests() const;
    std::size_t request_count() const;
    // Distinct client connections seen so far.
    std::size_t connection_count() const;

  private:
    std::filesystem::path folder_;
    std::filesystem::path ca_file_;
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::map<const httplib::Request*, std::size_t> awaiting_body_;
};

// Points the launcher's settings (server origin, trusted CA) at `server` for the test's life.
class UseServer {
  public:
    explicit UseServer(const HttpsServer& server);
    UseServer(std::string origin, std::filesystem::path ca_file);
    ~UseServer();

  private:
    std::string previous_origin_;
    std::string previous_ca_;
};

// A fresh temporary folder made the working directory for the test's life.
class TempWorkDir {
  public:
    TempWorkDir();
    ~TempWorkDir();
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// Collects console lines instead of printing them.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::vector<std::string> lines() const;
    bool contains(const std::string& line) const;

  private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

std::filesystem::path make_temp_folder(const std::string& prefix);

// Whether the tests run as a Windows program under wine, which leaves out a few things Windows
// does (told where a test is skipped for it).
bool running_under_wine();

// Test servers listen on the IPv4 loopback address. Clients reach them by IP where the TLS
// library matches certificates by IP; Schannel on Windows matches names only, so there they go by
// the loopback name, which the certificates carry too.
inline constexpr const char* LOOPBACK_ADDRESS = "127.0.0.1";
#ifdef _WIN32
inline constexpr const char* LOOPBACK_HOST = "localhost";
#else
inline constexpr const char* LOOPBACK_HOST = LOOPBACK_ADDRESS;
#endif
// "{scheme}://{LOOPBACK_HOST}:{port}"
std::string loopback_origin(const std::string& scheme, int port);

// A listening TCP socket on the loopback address and a free port, for servers that speak the
// protocol themselves; closed at destruction.
class LoopbackListener {
  public:
    LoopbackListener();
    ~LoopbackListener();
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }
    socket_t socket() const { return socket_; }
    // A connection that arrived within `wait_ms`, or INVALID_SOCKET.
    socket_t accept(int wait_ms) const;
    // Refuses the connections still waiting; accept() finds none afterwards.
    void close();

  private:
    socket_t socket_ = INVALID_SOCKET;
    int port_ = 0;
};

void close_socket(socket_t socket);
// Whether `socket` became ready for `events` (POLLIN, POLLOUT) within `wait_ms`.
bool wait_for_socket(socket_t socket, short events, int wait_ms);
// Reads of `socket` give up after `seconds` without data.
void limit_receive_wait(socket_t socket, int seconds);

}  // namespace zuvek::test
