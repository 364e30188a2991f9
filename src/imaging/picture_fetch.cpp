#include "imaging/picture_fetch.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

#include "core/api.h"
#include "core/atomic_file.h"
#include "core/config.h"
#include "core/http/client.h"
#include "imaging/imaging.h"

namespace zuvek::imaging {
namespace {

constexpr std::uint64_t PICTURE_BODY_LIMIT = 32 * 1024 * 1024;
constexpr long long MOST_PIXELS = 50'000'000;

bool may_stand_in_url(unsigned char byte) {
    static constexpr std::string_view forbidden = "\"<>\\^`{|}";
    return byte > 0x20 && byte < 0x7f && forbidden.find(char(byte)) == std::string_view::npos;
}

std::string percent_encode_unsafe(std::string_view text) {
    std::string encoded;
    for (unsigned char byte : text) {
        if (may_stand_in_url(byte)) {
            encoded += char(byte);
            continue;
        }
        char escape[4];
        std::snprintf(escape, sizeof escape, "%%%02X", byte);
        encoded += escape;
    }
    return encoded;
}

http::Client& picture_client() {
    static http::Client client;
    return client;
}

http::Request picture_request(std::string_view server_path, const FetchOptions& options) {
    http::Request request;
    request.url = picture_url(server_path);
    if (!options.user_agent.empty())
        request.headers.emplace_back("User-Agent", options.user_agent);
    if (auto token = api::TOKEN(); token && !token->empty())
        request.headers.emplace_back("Authorization", "Bearer " + *token);
    request.connect_timeout = options.limits.connect;
    request.no_data_timeout = options.limits.no_data;
    return request;
}

// A time-out once the answer has begun is a broken transfer, not a late answer.
std::string read_body(http::StreamedResponse& response) {
    std::string body;
    try {
        http::read_rest(response, body, PICTURE_BODY_LIMIT);
    } catch (const http::TimeoutError& stalled) {
        throw http::TransportError(stalled.what());
    }
    return body;
}

// A decoder takes the memory the picture's header asks for, so the header is read first: a few
// bytes can claim gigabytes.
void refuse_too_many_pixels(const std::string& bytes) {
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    const QSize size = QImageReader(&buffer).size();
    if (size.isValid() && static_cast<long long>(size.width()) * size.height() > MOST_PIXELS) {
        throw std::runtime_error("Картинка слишком большая: " + std::to_string(size.width()) + "×" +
                                 std::to_string(size.height()) + " точек, больше 50 мегапикселей");
    }
}

}  // namespace

FetchLimits FetchLimitsSetting::get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

void FetchLimitsSetting::set(FetchLimits limits) {
    std::lock_guard lock(mutex_);
    value_ = limits;
}

std::string picture_url(std::string_view server_path) {
    std::string path(server_path);
    std::replace(path.begin(), path.end(), '\\', '/');
    return config::BASE_URL() + "/" + percent_encode_unsafe(path);
}

bool fetch_picture(std::string_view server_path, const std::filesystem::path& file,
                   const FetchOptions& options) {
    auto response = picture_client().open(picture_request(server_path, options));
    if (response->status() != 200)
        return false;
    const auto body = read_body(*response);
    refuse_too_many_pixels(body);
    write_file_atomically(file, body);
    return true;
}

}  // namespace zuvek::imaging
