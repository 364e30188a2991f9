#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace zuvek::store {

// Failures per key (an account, a client address) within a sliding window, kept in memory.
class FailureWindow {
  public:
    explicit FailureWindow(std::int64_t window_seconds) : window_(window_seconds) {}

    // Seconds until `key` has fewer than `allowed` failures in the window; 0 when it has now.
    std::int64_t wait_before_next(const std::string& key, std::size_t allowed, std::int64_t now);
    void record(const std::string& key, std::int64_t now);
    void forget(const std::string& key);

  private:
    // Drops the failures of `key` that have left the window; true when none is left.
    bool expire(std::deque<std::int64_t>& failures, std::int64_t now) const;
    void expire_all(std::int64_t now);

    const std::int64_t window_;
    std::mutex mutex_;
    std::map<std::string, std::deque<std::int64_t>> failures_;
    std::size_t records_since_sweep_ = 0;
};

}  // namespace zuvek::store
