#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/ui_poster.h"

namespace zuvek::test {

// A UiPoster for GUI-free tests: closures queue up and run on the thread that calls
// run_until(), which plays the UI thread. close() is the window going away.
class TestPoster : public UiPoster {
public:
    void post(std::function<void()> fn) override {
        std::lock_guard lock(mutex_);
        if (!alive_) return;
        queue_.push_back(std::move(fn));
        ++posted_;
        changed_.notify_all();
    }
    bool alive() const override {
        std::lock_guard lock(mutex_);
        return alive_;
    }
    void close() {
        std::lock_guard lock(mutex_);
        alive_ = false;
    }
    int posted() const {
        std::lock_guard lock(mutex_);
        return posted_;
    }

    // Runs posted closures in order until `done()` holds or `limit` passes; returns done().
    bool run_until(const std::function<bool()>& done,
                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            std::function<void()> next;
            {
                std::unique_lock lock(mutex_);
                if (!changed_.wait_until(lock, deadline, [&] { return !queue_.empty(); })) {
                    return done();
                }
                next = std::move(queue_.front());
                queue_.pop_front();
            }
            next();
        }
        return true;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> queue_;
    bool alive_ = true;
    int posted_ = 0;
};

}  // namespace zuvek::test
