#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>

#include "support/https_server.h"

namespace zuvek::test {

// An HTTPS server of pictures for the picture loaders, with ways to misbehave. Paths it does
// not know answer 404. Its settings point the launcher at it for the object's life.
class PictureServer {
  public:
    PictureServer();
    ~PictureServer();

    // `path` is the URL path as the server sees it, e.g. "/covers/a.png".
    void add(const std::string& path, std::string bytes);
    void add_picture(const std::string& path, QColor colour, QSize size = QSize(300, 200),
                     const char* format = "PNG");
    void add_redirect(const std::string& path, const std::string& target);
    // The head comes only after `delay`.
    void add_late(const std::string& path, std::string bytes, std::chrono::milliseconds delay);
    // Half the body, then nothing for `stall`, then the connection closes.
    void add_stalling(const std::string& path, std::string bytes, std::chrono::milliseconds stall);

    // While held, every answer waits; release() lets them all go.
    void hold();
    void release();

    std::size_t requests_for(const std::string& path) const;
    HttpsServer& https() { return server_; }

  private:
    struct Entry {
        std::string bytes;
        std::string redirect;
        std::chrono::milliseconds head_delay{0};
        std::chrono::milliseconds stall{0};
    };
    void serve(const httplib::Request& request, httplib::Response& response);
    void put(const std::string& path, Entry entry);

    HttpsServer server_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::map<std::string, Entry> entries_;
    std::unique_ptr<UseServer> use_;
};

// A picture file's bytes in `format`, one colour all over.
std::string encode_picture(QColor colour, QSize size, const char* format = "PNG");

// A loopback port that accepts connections and never answers: TLS handshakes there time out.
class SilentPort {
  public:
    std::string origin() const { return loopback_origin("https", listener_.port()); }

  private:
    LoopbackListener listener_;
};

}  // namespace zuvek::test
