#include "support/hostile_replies.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace zuvek::test {
namespace {

constexpr std::size_t PIECE = 64 * 1024;

// Waits `duration` in short naps, and stops early once the client is gone.
bool wait_while_connected(httplib::DataSink& sink, std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < until) {
        if (!sink.is_writable())
            return false;
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
            std::chrono::milliseconds(50), std::chrono::duration_cast<std::chrono::milliseconds>(
                                               until - std::chrono::steady_clock::now())));
    }
    return sink.is_writable();
}

std::string gzip_of_zeros(std::uint64_t unpacked_size) {
    z_stream stream{};
    constexpr int GZIP_WINDOW = 15 + 16;
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, GZIP_WINDOW, 9, Z_DEFAULT_STRATEGY) !=
        Z_OK)
        throw std::runtime_error("zlib cannot start compressing");
    const std::string zeros(1024 * 1024, '\0');
    std::string packed;
    char out[64 * 1024];
    for (std::uint64_t left = unpacked_size;;) {
        const auto count = static_cast<uInt>(std::min<std::uint64_t>(zeros.size(), left));
        left -= count;
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        stream.avail_in = count;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef*>(out);
            stream.avail_out = sizeof out;
            result = deflate(&stream, flush);
            packed.append(out, sizeof out - stream.avail_out);
        } while (stream.avail_out == 0);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&stream);
    return packed;
}

}  // namespace

Handler endless_body(std::uint64_t size, std::string content_type) {
    return [=](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            content_type,
            [size, piece = std::string(PIECE, 'x')](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= size) {
                    sink.done();
                    return true;
                }
                const auto count = std::min<std::uint64_t>(piece.size(), size - offset);
                return sink.write(piece.data(), static_cast<std::size_t>(count));
            });
    };
}

Handler gzip_bomb(std::uint64_t unpacked_size) {
    auto packed = std::make_shared<const std::string>(gzip_of_zeros(unpacked_size));
    return [packed](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(*packed, "application/octet-stream");
    };
}

std::string png_claiming(std::uint32_t width, std::uint32_t height) {
    const auto big_endian = [](std::uint32_t value) {
        return std::string{static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                           static_cast<char>(value >> 8), static_cast<char>(value)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string typed = type + data;
        const auto crc =
            crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
        return big_endian(static_cast<std::uint32_t>(data.size())) + typed +
               big_endian(static_cast<std::uint32_t>(crc));
    };
    const std::string rgb_8_bits("\x08\x02\0\0\0", 5);
    return "\x89PNG\r\n\x1a\n" +
           chunk("IHDR", big_endian(width) + big_endian(height) + rgb_8_bits) + chunk("IDAT", "") +
           chunk("IEND", "");
}

Handler drip(std::string body, std::size_t step_bytes, std::chrono::milliseconds interval) {
    return [=](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider(
            "application/octet-stream", [=](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                if (offset > 0 && !wait_while_connected(sink, interval))
                    return false;
                const auto count = std::min(step_bytes, body.size() - offset);
                return sink.write(body.data() + offset, count);
            });
    };
}

Handler stall_after(std::uint64_t length, std::uint64_t sent, std::shared_ptr<Gate> released) {
    return [=](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(
            static_cast<std::size_t>(length), "application/octet-stream",
            [=, piece = std::string(PIECE, 's')](std::size_t offset, std::size_t,
                                                 httplib::DataSink& sink) {
                if (offset >= sent) {
                    released->wait();
                    return false;
                }
                const auto count = std::min<std::uint64_t>(piece.size(), sent - offset);
                return sink.write(piece.data(), static_cast<std::size_t>(count));
            });
    };
}

Handler redirect_to(std::string target) {
    return [target](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(target, 302);
    };
}

PlainHttpServer::PlainHttpServer(Handler answer) {
    server_.Get(".*", [this, answer](const httplib::Request& req, httplib::Response& res) {
        ++requests_;
        answer(req, res);
    });
    server_.set_keep_alive_timeout(1);
    port_ = server_.bind_to_any_port(LOOPBACK_ADDRESS);
    if (port_ <= 0)
        throw std::runtime_error("plain HTTP test server cannot bind");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running())
        std::this_thread::yield();
}

PlainHttpServer::~PlainHttpServer() {
    server_.stop();
    thread_.join();
}

std::string PlainHttpServer::origin() const {
    return loopback_origin("http", port_);
}

std::size_t PlainHttpServer::request_count() const {
    return requests_;
}

}  // namespace zuvek::test
