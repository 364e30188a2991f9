#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

// Canned answers for the test server's handlers.
namespace zuvek::test {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

inline Handler reply(int status, std::string body, std::string content_type = "application/json") {
    return [=](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        res.set_content(body, content_type);
    };
}

inline Handler reply_json(int status, const nlohmann::json& body) {
    return reply(status, body.dump());
}

// Holds requests until released (at most 10 s), so a test can look at the screen while one is
// under way.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(mutex_);
        open_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        open_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable open_;
    bool released_ = false;
};

// `handler`, after the gate has opened.
inline Handler held(Gate& gate, Handler handler) {
    return [&gate, handler](const httplib::Request& req, httplib::Response& res) {
        gate.wait();
        handler(req, res);
    };
}

}  // namespace zuvek::test
