#include "support/picture_server.h"

#include <QBuffer>
#include <stdexcept>
#include <thread>

namespace zuvek::test {

std::string encode_picture(QColor colour, QSize size, const char* format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format))
        throw std::runtime_error("cannot encode a test picture");
    return bytes.toStdString();
}

PictureServer::PictureServer() {
    // Twenty covers download at once.
    server_.server().new_task_queue = [] { return new httplib::ThreadPool(64); };
    server_.server().Get(".*", [this](const httplib::Request& request,
                                      httplib::Response& response) { serve(request, response); });
    server_.start();
    use_ = std::make_unique<UseServer>(server_);
}

PictureServer::~PictureServer() {
    release();
    use_.reset();
    server_.stop();
}

void PictureServer::put(const std::string& path, Entry entry) {
    std::lock_guard lock(mutex_);
    entries_[path] = std::move(entry);
}

void PictureServer::add(const std::string& path, std::string bytes) {
    put(path, {std::move(bytes), {}, {}, {}});
}

void PictureServer::add_picture(const std::string& path, QColor colour, QSize size,
                                const char* format) {
    add(path, encode_picture(colour, size, format));
}

void PictureServer::add_redirect(const std::string& path, const std::string& target) {
    put(path, {{}, target, {}, {}});
}

void PictureServer::add_late(const std::string& path, std::string bytes,
                             std::chrono::milliseconds delay) {
    put(path, {std::move(bytes), {}, delay, {}});
}

void PictureServer::add_stalling(const std::string& path, std::string bytes,
                                 std::chrono::milliseconds stall) {
    put(path, {std::move(bytes), {}, {}, stall});
}

void PictureServer::hold() {
    std::lock_guard lock(mutex_);
    held_ = true;
}

void PictureServer::release() {
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

std::size_t PictureServer::requests_for(const std::string& path) const {
    std::size_t count = 0;
    for (const auto& request : server_.requests())
        if (request.path == path)
            ++count;
    return count;
}

void PictureServer::serve(const httplib::Request& request, httplib::Response& response) {
    // An idle kept-alive connection would hold up the server's stop for a second.
    response.set_header("Connection", "close");
    Entry entry;
    {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [this] { return !held_; });
        auto found = entries_.find(request.path);
        if (found == entries_.end()) {
            response.status = 404;
            response.set_content("not found", "text/plain");
            return;
        }
        entry = found->second;
    }
    if (!entry.redirect.empty()) {
        response.set_redirect(entry.redirect);
        return;
    }
    std::this_thread::sleep_for(entry.head_delay);
    if (entry.stall.count() == 0) {
        response.set_content(entry.bytes, "application/octet-stream");
        return;
    }
    response.set_content_provider(entry.bytes.size(), "application/octet-stream",
                                  [entry](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset > 0) {
                                          std::this_thread::sleep_for(entry.stall);
                                          return false;
                                      }
                                      sink.write(entry.bytes.data(), entry.bytes.size() / 2);
                                      return true;
                                  });
}

}  // namespace zuvek::test
