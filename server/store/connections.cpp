#include "store/connections.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

#include "store/log.h"

namespace zuvek::store {

void HttpsServer::widen_backlog() {
    ::listen(svr_sock_, SOMAXCONN);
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

std::size_t workers_for_machine() {
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    rlimit files{};
    std::size_t open_files = 1024;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0)
        open_files = files.rlim_cur == RLIM_INFINITY ? 1 << 20 : files.rlim_cur;
    // A connection may have a file open besides its socket; the database and the listening socket
    // need a few more.
    const std::size_t by_files = open_files > 128 ? (open_files - 64) / 2 : 32;
    return std::clamp<std::size_t>(std::min(64 * cores, by_files), 32, 4096);
}

HeadDeadlines::HeadDeadlines(std::chrono::milliseconds head_time,
                             std::chrono::milliseconds keep_alive_time)
    : head_time_(head_time), keep_alive_time_(keep_alive_time), thread_([this] { run(); }) {}

HeadDeadlines::~HeadDeadlines() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stop_.notify_all();
    thread_.join();
}

// SSL_CTX -> its HeadDeadlines.
int HeadDeadlines::context_index() {
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// SSL -> the HeadDeadlines watching it, told when it is freed.
int HeadDeadlines::connection_index() {
    static const int index = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, &on_tls_free);
    return index;
}

void HeadDeadlines::watch(SSL_CTX* context) {
    connection_index();  // registers the free callback before the first connection
    SSL_CTX_set_ex_data(context, context_index(), this);
    SSL_CTX_set_info_callback(context, &on_tls_event);
}

void HeadDeadlines::on_tls_event(const SSL* connection, int where, int) {
    if (!(where & SSL_CB_HANDSHAKE_START))
        return;
    auto* self = static_cast<HeadDeadlines*>(
        SSL_CTX_get_ex_data(SSL_get_SSL_CTX(connection), context_index()));
    if (!self || SSL_get_ex_data(connection, connection_index()))
        return;  // not ours, or a renegotiation of a watched connection
    SSL_set_ex_data(const_cast<SSL*>(connection), connection_index(), self);
    self->track(connection, Clock::now() + self->head_time_);
}

// Runs inside SSL_free, before httplib closes the socket: a watched socket is always still open.
void HeadDeadlines::on_tls_free(void* parent, void* self, CRYPTO_EX_DATA*, int, long, void*) {
    if (self)
        static_cast<HeadDeadlines*>(self)->forget(static_cast<const SSL*>(parent));
}

void HeadDeadlines::head_arrived(const SSL* connection) {
    forget(connection);
}

void HeadDeadlines::answered(const SSL* connection) {
    track(connection, Clock::now() + keep_alive_time_ + head_time_);
}

void HeadDeadlines::track(const SSL* connection, Clock::time_point deadline) {
    if (!connection)
        return;  // an answer httplib made before it took the request up (a malformed Range)
    std::lock_guard lock(mutex_);
    watched_[connection] = Watched{SSL_get_fd(connection), deadline};
}

void HeadDeadlines::forget(const SSL* connection) {
    std::lock_guard lock(mutex_);
    watched_.erase(connection);
}

void HeadDeadlines::cut_all() {
    std::lock_guard lock(mutex_);
    for (const auto& [connection, watched] : watched_)
        ::shutdown(watched.socket, SHUT_RDWR);
    watched_.clear();
}

void HeadDeadlines::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        auto next = Clock::time_point::max();
        const auto now = Clock::now();
        for (auto entry = watched_.begin(); entry != watched_.end();) {
            if (entry->second.deadline <= now) {
                ::shutdown(entry->second.socket, SHUT_RDWR);
                entry = watched_.erase(entry);
            } else {
                next = std::min(next, entry->second.deadline);
                ++entry;
            }
        }
        // Deadlines lie at least the head time ahead when they are set, so waking at the next one
        // or a tenth of the head time later, whichever comes first, is precise enough.
        const auto wake = std::min(next, now + head_time_ / 10);
        stop_.wait_until(lock, wake, [this] { return stopping_; });
    }
}

}  // namespace zuvek::store
