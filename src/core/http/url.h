#pragma once

#include <optional>
#include <string>
#include <string_view>

// URLs read by libcurl's own parser, so that what is checked is what a request would reach.
namespace zuvek::http {

// Where a URL leads: its scheme and host in lower case, and its port, the scheme's own when the
// URL names none.
struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool operator==(const Origin&) const = default;
};

// Empty when `url` is no absolute URL.
std::optional<Origin> origin_of(std::string_view url);

// Where a redirect's `location` leads from `base`, as libcurl follows it; empty when it cannot
// be read.
std::optional<std::string> resolve(std::string_view base, std::string_view location);

}  // namespace zuvek::http
