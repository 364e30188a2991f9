#include "core/http/body_decoder.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <limits>

#include "core/http/client.h"

namespace zuvek::http::detail {
namespace {

// Both gzip and zlib-wrapped deflate, told apart by their header.
constexpr int kGzipOrZlibWindow = 15 + 32;

std::string lowercase_trimmed(std::string_view text) {
    auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(" \t");
    std::string result(text.substr(first, last - first + 1));
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

class InflateDecoder final : public BodyDecoder {
  public:
    InflateDecoder() {
        if (inflateInit2(&stream_, kGzipOrZlibWindow) != Z_OK) {
            throw TransportError("zlib cannot start decompressing");
        }
    }
    ~InflateDecoder() override { inflateEnd(&stream_); }

    std::size_t decode(std::string& input, std::string& out, std::size_t max_bytes) override {
        if (finished_)
            return 0;
        const auto input_size = static_cast<uInt>(
            std::min<std::size_t>(input.size(), std::numeric_limits<uInt>::max()));
        const auto room =
            static_cast<uInt>(std::min<std::size_t>(max_bytes, std::numeric_limits<uInt>::max()));
        const auto old_size = out.size();
        out.resize(old_size + room);
        stream_.next_in = reinterpret_cast<Bytef*>(input.data());
        stream_.avail_in = input_size;
        stream_.next_out = reinterpret_cast<Bytef*>(out.data() + old_size);
        stream_.avail_out = room;
        int result = inflate(&stream_, Z_NO_FLUSH);
        const std::size_t produced = room - stream_.avail_out;
        out.resize(old_size + produced);
        input.erase(0, input_size - stream_.avail_in);
        if (result == Z_STREAM_END) {
            finished_ = true;
        } else if (result != Z_OK && result != Z_BUF_ERROR) {
            throw TransportError(std::string("Received a corrupt compressed body: ") +
                                 (stream_.msg ? stream_.msg : "zlib error"));
        }
        return produced;
    }

    bool finished() const override { return finished_; }

  private:
    z_stream stream_{};
    bool finished_ = false;
};

}  // namespace

std::unique_ptr<BodyDecoder> BodyDecoder::for_encoding(std::string_view content_encoding) {
    auto encoding = lowercase_trimmed(content_encoding);
    if (encoding == "gzip" || encoding == "x-gzip" || encoding == "deflate") {
        return std::make_unique<InflateDecoder>();
    }
    return nullptr;
}

}  // namespace zuvek::http::detail
