#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zuvek::http::detail {

// Undoes a transfer compression piece by piece, never producing more than the reader asked
// for: a few kilobytes of a compressed body can stand for megabytes, and a decoder that unpacks
// whatever arrives would hold them all.
class BodyDecoder {
  public:
    // What the client offers servers in "Accept-Encoding".
    static constexpr const char* kAcceptEncoding = "gzip, deflate";

    // A decoder for the answer's "Content-Encoding", or none when the body comes as it is.
    static std::unique_ptr<BodyDecoder> for_encoding(std::string_view content_encoding);

    virtual ~BodyDecoder() = default;
    // Takes what it needs from the front of `input` and appends at most `max_bytes` to `out`;
    // returns the number appended. Throws TransportError for a corrupt stream.
    virtual std::size_t decode(std::string& input, std::string& out, std::size_t max_bytes) = 0;
    // Whether the compressed stream has ended.
    virtual bool finished() const = 0;
};

}  // namespace zuvek::http::detail
