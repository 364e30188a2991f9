#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zuvek::store {

// A request the store turns down: the HTTP status and the Russian `detail` the client shows.
class Refusal : public std::runtime_error {
  public:
    Refusal(int status, std::string detail)
        : std::runtime_error(detail), status_(status), detail_(std::move(detail)) {}
    int status() const { return status_; }
    const std::string& detail() const { return detail_; }

  private:
    int status_;
    std::string detail_;
};

// 429: the client has to wait this many seconds (sent as Retry-After).
class TooManyRequests : public Refusal {
  public:
    TooManyRequests(std::string detail, std::int64_t retry_after_seconds)
        : Refusal(429, std::move(detail)), retry_after_seconds_(retry_after_seconds) {}
    std::int64_t retry_after_seconds() const { return retry_after_seconds_; }

  private:
    std::int64_t retry_after_seconds_;
};

}  // namespace zuvek::store
