#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "support/https_server.h"
#include "support/replies.h"

// Answers of a server that means harm, or is badly broken: bodies that do not end, unpack to far
// more than they weigh, trickle, stop, or lead off TLS. A handler that sends gives up once its
// client has gone, so a test's server stops soon; a silent one waits for its gate.
namespace zuvek::test {

// `size` bytes of "x" in pieces as fast as the client takes them, chunked: no length tells the
// client how long it is.
Handler endless_body(std::uint64_t size, std::string content_type = "application/octet-stream");

// A gzip stream of `unpacked_size` zero bytes, sent compressed ("Content-Encoding: gzip"):
// a few kilobytes on the wire.
Handler gzip_bomb(std::uint64_t unpacked_size);

// A PNG file that claims `width` by `height` pixels, its pixel data left out: all a decoder reads
// before it asks for the memory of every pixel.
std::string png_claiming(std::uint32_t width, std::uint32_t height);

// `body` in pieces of `step_bytes`, one each `interval`, chunked.
Handler drip(std::string body, std::size_t step_bytes, std::chrono::milliseconds interval);

// Announces `length` bytes, sends the first `sent` of them, then nothing until `released` opens
// (at most 10 s), when the connection closes. A silent server cannot tell that the client has
// gone, so the test opens the gate when it is done.
Handler stall_after(std::uint64_t length, std::uint64_t sent, std::shared_ptr<Gate> released);

// "302 Found" to `target`, an absolute URL.
Handler redirect_to(std::string target);

// A plain-HTTP server on a free loopback port: the place a hostile redirect leads to. Every
// request it gets is counted and answered by `answer`, a small body unless said.
class PlainHttpServer {
  public:
    explicit PlainHttpServer(Handler answer = reply(200, "fetched over plain http",
                                                    "application/octet-stream"));
    ~PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    std::string origin() const;  // loopback_origin("http", port)
    std::size_t request_count() const;

  private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::atomic<std::size_t> requests_{0};
};

}  // namespace zuvek::test
