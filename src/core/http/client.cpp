#include "core/http/client.h"

#include <algorithm>
#include <cctype>

#include "core/http/session.h"
#include "core/http/status_line.h"
#include "core/http/transfer.h"

namespace zuvek::http {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](unsigned char x, unsigned char y) { return std::tolower(x) < std::tolower(y); });
}

Multipart& Multipart::add_text(std::string name, std::string value) {
    parts_.push_back(Part{std::move(name), std::move(value), {}, {}, false});
    return *this;
}

Multipart& Multipart::add_file(std::string name, std::filesystem::path file, std::string filename) {
    parts_.push_back(Part{std::move(name), {}, std::move(file), std::move(filename), true});
    return *this;
}

Request Request::json(std::string method, std::string url, std::string json_text) {
    Request request;
    request.method = std::move(method);
    request.url = std::move(url);
    request.body = std::move(json_text);
    request.content_type = "application/json";
    return request;
}

void Response::raise_for_status() const {
    if (status >= 400)
        throw HttpError(*this);
}

HttpError::HttpError(Response response)
    : std::runtime_error(detail::http_error_text(response.status, response.reason, response.url)),
      response_(std::move(response)) {}

namespace {

std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t MEBIBYTE = 1024 * 1024;
    if (bytes % MEBIBYTE == 0)
        return std::to_string(bytes / MEBIBYTE) + " МБ";
    return std::to_string(bytes) + " байт";
}

}  // namespace

BodyTooLargeError::BodyTooLargeError(std::uint64_t limit)
    : TransportError("Ответ сервера слишком большой: больше " + size_text(limit)) {}

void read_rest(StreamedResponse& response, std::string& body, std::uint64_t limit) {
    constexpr std::uint64_t MOST_PER_READ = 1u << 30;
    const std::size_t start = body.size();
    for (std::uint64_t taken = 0;; taken = body.size() - start) {
        if (taken > limit) {
            body.resize(start + static_cast<std::size_t>(limit));
            throw BodyTooLargeError(limit);
        }
        // At most one byte past the limit, so that a body of exactly the limit ends well.
        const auto room = std::min(limit - taken, MOST_PER_READ) + 1;
        if (!response.read_chunk(body, static_cast<std::size_t>(room)))
            return;
    }
}

struct Client::Impl {
    std::shared_ptr<detail::Session> session;
};

Client::Client(Options options)
    : impl_(std::make_unique<Impl>(
          Impl{std::make_shared<detail::Session>(std::move(options.user_agent))})) {}

Client::~Client() = default;

Response Client::send(const Request& request) {
    detail::Transfer transfer(impl_->session, request);
    transfer.wait_for_head();
    return transfer.read_all();
}

std::unique_ptr<StreamedResponse> Client::open(const Request& request) {
    auto transfer = std::make_unique<detail::Transfer>(impl_->session, request);
    transfer->wait_for_head();
    return transfer;
}

}  // namespace zuvek::http
