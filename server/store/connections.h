#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// How the HTTPS server spends its threads. Every connection holds a worker for as long as it
// lasts, so workers start as connections need them, and a connection that keeps a worker without
// sending a request is cut off.
namespace zuvek::store {

// httplib's SSLServer, listening with a backlog sized for bursts of new connections (httplib's
// own backlog of five makes the sixth client of a burst wait for its SYN to be sent again).
class HttpsServer : public httplib::SSLServer {
  public:
    using SSLServer::SSLServer;
    // Call once the port is bound.
    void widen_backlog();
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

// The most workers this machine can use: a few dozen per core, and never more connections than
// the process may open files.
std::size_t workers_for_machine();

// Gives each TLS connection a deadline for its next request head: from the start of its
// handshake, and again from each answer. A connection still without a whole head at its deadline
// is shut down, which wakes the worker waiting on it.
class HeadDeadlines {
  public:
    HeadDeadlines(std::chrono::milliseconds head_time, std::chrono::milliseconds keep_alive_time);
    ~HeadDeadlines();
    HeadDeadlines(const HeadDeadlines&) = delete;
    HeadDeadlines& operator=(const HeadDeadlines&) = delete;

    // Starts watching the connections of `context` as their handshakes begin.
    void watch(SSL_CTX* context);
    // The request head is in: the handler may take as long as it needs.
    void head_arrived(const SSL* connection);
    // The answer is out: the next head must arrive within the keep-alive time and the head time.
    void answered(const SSL* connection);
    // Shuts every watched connection down at once (the server is stopping).
    void cut_all();

  private:
    using Clock = std::chrono::steady_clock;
    struct Watched {
        int socket;
        Clock::time_point deadline;
    };

    static int context_index();
    static int connection_index();
    static void on_tls_event(const SSL* connection, int where, int result);
    static void on_tls_free(void* parent, void* self, CRYPTO_EX_DATA*, int, long, void*);
    void track(const SSL* connection, Clock::time_point deadline);
    void forget(const SSL* connection);
    void run();

    const std::chrono::milliseconds head_time_;
    const std::chrono::milliseconds keep_alive_time_;
    std::mutex mutex_;
    std::condition_variable stop_;
    std::map<const SSL*, Watched> watched_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace zuvek::store
