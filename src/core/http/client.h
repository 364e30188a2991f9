#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The launcher's HTTPS client on libcurl. Certificate and host verification are always on.
namespace zuvek::http {

struct CaseInsensitiveLess {
    bool operator()(std::string_view a, std::string_view b) const;
};
// Response headers; names compare without regard to letter case. A repeated header keeps its
// last value.
using Headers = std::map<std::string, std::string, CaseInsensitiveLess>;

// A multipart/form-data body. File parts are streamed from disk while the request is sent.
class Multipart {
  public:
    struct Part {
        std::string name;
        std::string value;           // text parts
        std::filesystem::path file;  // file parts: read while sending
        std::string filename;        // file parts: the name the server sees
        bool is_file = false;
    };

    Multipart& add_text(std::string name, std::string value);
    // The part carries no content type of its own.
    Multipart& add_file(std::string name, std::filesystem::path file, std::string filename);
    const std::vector<Part>& parts() const { return parts_; }

  private:
    std::vector<Part> parts_;
};

// What Client::send, and a stream's raise_for_status for its error body, read into memory at
// most, unless the request says otherwise.
inline constexpr std::uint64_t kDefaultBodyLimit = 64 * 1024 * 1024;

struct Request {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;  // sent as is with `content_type`
    std::string content_type;
    std::optional<Multipart> multipart;
    std::optional<std::chrono::milliseconds> connect_timeout;
    // Fails the transfer when no data arrives for this long.
    std::optional<std::chrono::milliseconds> no_data_timeout;
    // Fails the transfer when it has not ended this long after it began, however steadily data
    // arrives meanwhile.
    std::optional<std::chrono::milliseconds> total_timeout;
    // The most body bytes, counted after any transfer compression is undone, that the client
    // reads into memory: the body Client::send returns and the error body raise_for_status
    // keeps. One byte more fails the request with BodyTooLargeError. A stream read chunk by
    // chunk is the reader's to bound.
    std::uint64_t body_limit = kDefaultBodyLimit;
    // Redirects are followed only within the origin (scheme, host, port) of `url`; one that
    // leads elsewhere fails the request with TransportError instead of being followed.
    bool stay_on_origin = false;

    static Request json(std::string method, std::string url, std::string json_text);
};

struct Response {
    long status = 0;
    std::string reason;  // the server's reason phrase, or the standard one when it sent none
    std::string url;     // the final URL after redirects
    Headers headers;
    std::string body;

    // Throws HttpError for a status of 400 or above.
    void raise_for_status() const;
};

// An answer with a status of 400 or above.
class HttpError : public std::runtime_error {
  public:
    explicit HttpError(Response response);
    long status() const { return response_.status; }
    const std::string& reason() const { return response_.reason; }
    const std::string& url() const { return response_.url; }
    const Headers& headers() const { return response_.headers; }
    const std::string& body() const { return response_.body; }

  private:
    Response response_;
};

// A transport failure: no connection, a broken transfer, a certificate failure, a time-out.
class TransportError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A transport failure because a time limit ran out: connecting (the TLS handshake included)
// took longer than `connect_timeout`, or no data came for `no_data_timeout`.
class TimeoutError : public TransportError {
  public:
    using TransportError::TransportError;
};

// A body read into memory grew past its request's limit.
class BodyTooLargeError : public TransportError {
  public:
    explicit BodyTooLargeError(std::uint64_t limit);
};

// An answer whose head has arrived and whose body is read on demand, with bounded memory.
// Reading to the end, or destroying the object, releases the connection. Not thread-safe:
// one thread reads it.
class StreamedResponse {
  public:
    virtual ~StreamedResponse() = default;
    virtual long status() const = 0;
    virtual const std::string& reason() const = 0;
    virtual const std::string& url() const = 0;
    virtual const Headers& headers() const = 0;
    // Appends between 1 and `max_bytes` (> 0) bytes of body to `out`, waiting for data; returns
    // false at the end of the body. Throws TransportError when the transfer breaks.
    virtual bool read_chunk(std::string& out, std::size_t max_bytes) = 0;
    // For a status of 400 or above, reads the rest (the error body, cut at the request's
    // body_limit) and throws HttpError.
    virtual void raise_for_status() = 0;
    // Body bytes received but not yet handed out; stays below a small bound however large the
    // body is and however slowly it is read.
    virtual std::size_t buffered_bytes() const = 0;
};

// Appends the rest of `response`'s body to `body`; once it would pass `limit` bytes in all, fails
// with BodyTooLargeError, `body` holding the first `limit` bytes.
void read_rest(StreamedResponse& response, std::string& body, std::uint64_t limit);

class Client {
  public:
    struct Options {
        std::string user_agent;  // sent with every request when not empty
    };

    explicit Client(Options options = {});
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Thread-safe: any number of threads may send at once. Connections, cookies, DNS and TLS
    // sessions are shared by all requests of this client for its whole life. Redirects are
    // followed to https addresses only. An error status
    // is an ordinary answer here (see raise_for_status); TransportError reports a failed
    // transfer, std::filesystem::filesystem_error a multipart file that cannot be opened
    // (then nothing is sent).
    Response send(const Request& request);
    // Returns once the final head has arrived (redirects followed). The answer may outlive
    // the client.
    std::unique_ptr<StreamedResponse> open(const Request& request);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zuvek::http
