#include "store/throttle.h"

#include <algorithm>
#include <iterator>

namespace zuvek::store {
namespace {

// Keys nobody has failed with for a window are dropped now and then, so that many addresses
// trying once each cannot grow the map for good.
constexpr std::size_t kRecordsPerSweep = 4096;

}  // namespace

bool FailureWindow::expire(std::deque<std::int64_t>& failures, std::int64_t now) const {
    while (!failures.empty() && failures.front() <= now - window_)
        failures.pop_front();
    return failures.empty();
}

void FailureWindow::expire_all(std::int64_t now) {
    for (auto entry = failures_.begin(); entry != failures_.end();)
        entry = expire(entry->second, now) ? failures_.erase(entry) : std::next(entry);
}

std::int64_t FailureWindow::wait_before_next(const std::string& key, std::size_t allowed,
                                             std::int64_t now) {
    std::lock_guard lock(mutex_);
    auto found = failures_.find(key);
    if (found == failures_.end() || expire(found->second, now) || found->second.size() < allowed)
        return 0;
    // Once the oldest failures that make the count leave the window, one more try is allowed.
    const std::int64_t freed_at = found->second[found->second.size() - allowed] + window_;
    return std::max<std::int64_t>(1, freed_at - now);
}

void FailureWindow::record(const std::string& key, std::int64_t now) {
    std::lock_guard lock(mutex_);
    failures_[key].push_back(now);
    if (++records_since_sweep_ >= kRecordsPerSweep) {
        records_since_sweep_ = 0;
        expire_all(now);
    }
}

void FailureWindow::forget(const std::string& key) {
    std::lock_guard lock(mutex_);
    failures_.erase(key);
}

}  // namespace zuvek::store
