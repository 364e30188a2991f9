#pragma once

#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

// Picture downloads from server paths below BASE_URL. They do not share the API's connection:
// pictures have an HTTPS client of their own.
namespace zuvek::imaging {

struct FetchLimits {
    std::chrono::milliseconds connect;  // TLS handshake included
    std::chrono::milliseconds no_data;  // the longest wait for the next data
};

// A loader's limits: read by its workers, shortened by tests.
class FetchLimitsSetting {
  public:
    explicit FetchLimitsSetting(FetchLimits shipped) : value_(shipped) {}
    FetchLimits get() const;
    void set(FetchLimits limits);

  private:
    mutable std::mutex mutex_;
    FetchLimits value_;
};

struct FetchOptions {
    FetchLimits limits;
    std::string user_agent;  // empty: none of the request's own
};

// BASE_URL, "/", then the server path with every "\" turned into "/". Characters that may not
// stand in a URL (spaces, letters beyond ASCII) are percent-encoded as UTF-8; nothing else is
// changed, so a path that begins with "/" gives two slashes after the origin.
std::string picture_url(std::string_view server_path);

// Downloads the picture and stores the body at `file`, replacing it whole. The bearer token is
// sent while one is held. Returns false, writing nothing, when the final status is not 200.
// Throws http::TimeoutError when the answer did not begin in time, and another std::exception,
// writing nothing, when the transfer broke (a stall while the body arrives included), the body
// passes 32 MiB once unpacked, the picture's header claims more than 50 megapixels, or the file
// cannot be written.
bool fetch_picture(std::string_view server_path, const std::filesystem::path& file,
                   const FetchOptions& options);

}  // namespace zuvek::imaging
