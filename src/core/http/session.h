#pragma once

#include <curl/curl.h>

#include <array>
#include <mutex>
#include <string>
#include <vector>

namespace zuvek::http::detail {

// The libcurl state one Client shares between all its requests.
//
// Cookies, DNS answers and TLS sessions live in one CURLSH guarded by a mutex per kind of data.
// Connections do not: libcurl's shared connection cache is known to be unsafe between
// concurrent threads. Instead each request borrows a channel, a multi handle whose own
// connection cache keeps its connections alive after the request; idle channels are handed
// out most recently used first, so sequential requests ride the same connection while
// concurrent ones each get their own.
class Session {
  public:
    explicit Session(std::string user_agent);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    CURLSH* share() const { return share_; }
    const std::string& user_agent() const { return user_agent_; }

    // A channel no other request uses until it is given back.
    CURLM* take_channel();
    void give_back(CURLM* channel);

  private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self);
    static void unlock(CURL*, curl_lock_data data, void* self);

    std::string user_agent_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
    CURLSH* share_ = nullptr;
    std::mutex channels_mutex_;
    std::vector<CURLM*> idle_channels_;
};

}  // namespace zuvek::http::detail
