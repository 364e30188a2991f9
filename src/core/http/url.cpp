#include "core/http/url.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace zuvek::http {
namespace {

struct UrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlFree>;

// The flags libcurl itself reads a Location header with.
constexpr unsigned int AS_FOLLOWED = CURLU_ALLOW_SPACE;

Url parsed(std::string_view text) {
    Url url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), AS_FOLLOWED))
        return nullptr;
    return url;
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK)
        return std::nullopt;
    std::string text = value;
    curl_free(value);
    return text;
}

std::string lower_case(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<Origin> origin_of(std::string_view text) {
    const auto url = parsed(text);
    if (!url)
        return std::nullopt;
    auto scheme = part(url.get(), CURLUPART_SCHEME);
    auto host = part(url.get(), CURLUPART_HOST);
    auto port = part(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || host->empty() || !port)
        return std::nullopt;
    return Origin{lower_case(std::move(*scheme)), lower_case(std::move(*host)), std::move(*port)};
}

std::optional<std::string> resolve(std::string_view base, std::string_view location) {
    const auto url = parsed(base);
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(location).c_str(), AS_FOLLOWED))
        return std::nullopt;
    return part(url.get(), CURLUPART_URL);
}

}  // namespace zuvek::http
