#pragma once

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

}  // namespace zuvek::store
