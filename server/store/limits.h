#pragma once

#include <cstdint>
#include <ctime>
#include <functional>

// The limits a shared store keeps per account and per address, and the clock they are
// measured by.
namespace zuvek::store {

// Seconds since the epoch. Tests move it forward instead of waiting.
using Clock = std::function<std::int64_t()>;

inline std::int64_t system_clock_seconds() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

// E-mail codes are six digits: without these limits a client can try them all.
struct CodeLimits {
    int tries_per_code = 5;
    // Wrong codes of one account across all its codes; re-issuing does not reset the count.
    int wrong_tries_per_window = 20;
    // Codes mailed to one address beyond its first.
    int reissues_per_window = 5;
    std::int64_t window_seconds = 60 * 60;
};

// Wrong passwords: without these limits a password can be tried many thousand times an hour.
struct SignInLimits {
    // Failures of one account, from anywhere, and of one client address, on any account.
    int failures_per_account = 10;
    int failures_per_address = 100;
    std::int64_t window_seconds = 15 * 60;
};

}  // namespace zuvek::store
