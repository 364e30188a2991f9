#include "core/http/session.h"

#include <stdexcept>

namespace zuvek::http::detail {
namespace {

// Idle channels beyond this are closed: a launcher rarely runs more requests at once, and each
// idle channel holds an open connection.
constexpr std::size_t kMaxIdleChannels = 8;
constexpr long kConnectionsPerChannel = 2;

void init_curl_once() {
    static const CURLcode result = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (result != CURLE_OK)
        throw std::runtime_error(curl_easy_strerror(result));
}

}  // namespace

Session::Session(std::string user_agent) : user_agent_(std::move(user_agent)) {
    init_curl_once();
    share_ = curl_share_init();
    if (!share_)
        throw std::runtime_error("curl_share_init failed");
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &Session::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &Session::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    for (auto data : {CURL_LOCK_DATA_COOKIE, CURL_LOCK_DATA_DNS, CURL_LOCK_DATA_SSL_SESSION}) {
        curl_share_setopt(share_, CURLSHOPT_SHARE, data);
    }
}

Session::~Session() {
    for (CURLM* channel : idle_channels_)
        curl_multi_cleanup(channel);
    curl_share_cleanup(share_);
}

CURLM* Session::take_channel() {
    {
        std::lock_guard lock(channels_mutex_);
        if (!idle_channels_.empty()) {
            CURLM* channel = idle_channels_.back();
            idle_channels_.pop_back();
            return channel;
        }
    }
    CURLM* channel = curl_multi_init();
    if (!channel)
        throw std::runtime_error("curl_multi_init failed");
    curl_multi_setopt(channel, CURLMOPT_MAXCONNECTS, kConnectionsPerChannel);
    return channel;
}

void Session::give_back(CURLM* channel) {
    {
        std::lock_guard lock(channels_mutex_);
        if (idle_channels_.size() < kMaxIdleChannels) {
            idle_channels_.push_back(channel);
            return;
        }
    }
    curl_multi_cleanup(channel);
}

void Session::lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Session*>(self)->locks_[data].lock();
}

void Session::unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Session*>(self)->locks_[data].unlock();
}

}  // namespace zuvek::http::detail
