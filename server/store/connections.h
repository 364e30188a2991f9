#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// How the HTTPS server spends its threads and memory. Every connection holds a worker for as
// long as it lasts, so what one client may take is bounded: connections per address, the time
// and size of a request head, and the pace of a body.
namespace zuvek::store {

struct ConnectionRules {
    // The TLS handshake and the first request head must be done this long after the connection
    // is taken up; a later head this long after the keep-alive time that follows an answer.
    std::chrono::milliseconds head_time{4000};
    // How long a connection may wait for its next request.
    std::chrono::milliseconds keep_alive_time{5000};
    std::size_t requests_per_connection = 1000;
    // Connections one client address may have open at once; more are closed as they come.
    std::size_t connections_per_address = 256;
    // After the head time, a body must have come at least this fast on average.
    std::uint64_t min_body_bytes_per_second = 4096;
    // A request head as a whole: its bytes and its lines, the request line included.
    std::size_t max_head_bytes = 64 * 1024;
    std::size_t max_head_lines = 100;
    // A Range header asking for more parts than this, or longer than this many bytes, is left
    // out, so that the whole file is sent. httplib reads it with a recursive pattern whose depth
    // grows with its length, and every worker kept the stack that took.
    std::size_t max_ranges = 16;
    std::size_t max_range_bytes = 1024;
};

// httplib's SSLServer with a connection layer of our own: the TLS handshake, the keep-alive loop
// and the reading of requests, within ConnectionRules. httplib still parses and routes them.
class HttpsServer : public httplib::SSLServer {
  public:
    HttpsServer(const char* cert, const char* key, ConnectionRules rules);
    // Call once the port is bound: a backlog sized for bursts of new connections (httplib's own
    // of five makes the sixth client of a burst wait for its SYN to be sent again).
    void widen_backlog();
    // Shuts every open connection down, and those still to come (the server is stopping).
    void cut_all();

  private:
    bool process_and_close_socket(socket_t sock) override;
    // Counts the connection against its address; false when the address has its fill or the
    // server is stopping.
    bool admit(int socket, const std::string& address);
    void release(int socket, const std::string& address);
    void serve(SSL* tls, int socket);

    const ConnectionRules rules_;
    std::mutex mutex_;
    std::map<std::string, std::size_t> per_address_;
    std::set<int> open_sockets_;
    bool stopping_ = false;
};

// Worker threads started on demand, never more than `max_threads`; jobs beyond that wait.
class WorkerPool : public httplib::TaskQueue {
  public:
    explicit WorkerPool(std::size_t max_threads) : max_threads_(max_threads) {}
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

  private:
    void work();

    const std::size_t max_threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
};

// Enough workers that one address at its limit leaves most of them to everyone else, within
// what the open-file limit allows (a connection may have a file open besides its socket).
std::size_t workers_for_machine(std::size_t connections_per_address);

}  // namespace zuvek::store
