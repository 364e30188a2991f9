#include "core/http/status_line.h"

#include <array>
#include <charconv>
#include <utility>

namespace zuvek::http::detail {
namespace {

constexpr std::string_view kWhitespace = " \t\r\n";

std::string_view trimmed(std::string_view text) {
    auto first = text.find_first_not_of(kWhitespace);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(kWhitespace);
    return text.substr(first, last - first + 1);
}

struct Phrase {
    long status;
    std::string_view text;
};

constexpr std::array kPhrases{
    Phrase{100, "Continue"},
    Phrase{101, "Switching Protocols"},
    Phrase{102, "Processing"},
    Phrase{103, "Early Hints"},
    Phrase{200, "OK"},
    Phrase{201, "Created"},
    Phrase{202, "Accepted"},
    Phrase{203, "Non-Authoritative Information"},
    Phrase{204, "No Content"},
    Phrase{205, "Reset Content"},
    Phrase{206, "Partial Content"},
    Phrase{207, "Multi-Status"},
    Phrase{208, "Already Reported"},
    Phrase{226, "IM Used"},
    Phrase{300, "Multiple Choices"},
    Phrase{301, "Moved Permanently"},
    Phrase{302, "Found"},
    Phrase{303, "See Other"},
    Phrase{304, "Not Modified"},
    Phrase{305, "Use Proxy"},
    Phrase{307, "Temporary Redirect"},
    Phrase{308, "Permanent Redirect"},
    Phrase{400, "Bad Request"},
    Phrase{401, "Unauthorized"},
    Phrase{402, "Payment Required"},
    Phrase{403, "Forbidden"},
    Phrase{404, "Not Found"},
    Phrase{405, "Method Not Allowed"},
    Phrase{406, "Not Acceptable"},
    Phrase{407, "Proxy Authentication Required"},
    Phrase{408, "Request Timeout"},
    Phrase{409, "Conflict"},
    Phrase{410, "Gone"},
    Phrase{411, "Length Required"},
    Phrase{412, "Precondition Failed"},
    Phrase{413, "Request Entity Too Large"},
    Phrase{414, "Request-URI Too Long"},
    Phrase{415, "Unsupported Media Type"},
    Phrase{416, "Requested Range Not Satisfiable"},
    Phrase{417, "Expectation Failed"},
    Phrase{418, "I'm a Teapot"},
    Phrase{421, "Misdirected Request"},
    Phrase{422, "Unprocessable Entity"},
    Phrase{423, "Locked"},
    Phrase{424, "Failed Dependency"},
    Phrase{425, "Too Early"},
    Phrase{426, "Upgrade Required"},
    Phrase{428, "Precondition Required"},
    Phrase{429, "Too Many Requests"},
    Phrase{431, "Request Header Fields Too Large"},
    Phrase{451, "Unavailable For Legal Reasons"},
    Phrase{500, "Internal Server Error"},
    Phrase{501, "Not Implemented"},
    Phrase{502, "Bad Gateway"},
    Phrase{503, "Service Unavailable"},
    Phrase{504, "Gateway Timeout"},
    Phrase{505, "HTTP Version Not Supported"},
    Phrase{506, "Variant Also Negotiates"},
    Phrase{507, "Insufficient Storage"},
    Phrase{508, "Loop Detected"},
    Phrase{510, "Not Extended"},
    Phrase{511, "Network Authentication Required"},
};

}  // namespace

std::optional<StatusLine> parse_status_line(std::string_view line) {
    if (!line.starts_with("HTTP/"))
        return std::nullopt;
    auto space = line.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    auto rest = line.substr(space + 1);
    if (rest.size() < 3)
        return std::nullopt;
    long status = 0;
    auto [end, error] = std::from_chars(rest.data(), rest.data() + 3, status);
    if (error != std::errc() || end != rest.data() + 3)
        return std::nullopt;
    return StatusLine{status, std::string(trimmed(rest.substr(3)))};
}

std::string_view standard_reason(long status) {
    for (const auto& phrase : kPhrases) {
        if (phrase.status == status)
            return phrase.text;
    }
    return {};
}

std::string http_error_text(long status, std::string_view reason, std::string_view url) {
    std::string text = std::to_string(status);
    text += status < 500 ? " Client Error: " : " Server Error: ";
    text += reason;
    text += " for url: ";
    text += url;
    return text;
}

std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line) {
    // A line folded onto the previous one (obsolete in HTTP/1.1) is not a header of its own.
    if (line.empty() || line.front() == ' ' || line.front() == '\t')
        return std::nullopt;
    auto colon = line.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    auto name = trimmed(line.substr(0, colon));
    if (name.empty())
        return std::nullopt;
    return std::pair{std::string(name), std::string(trimmed(line.substr(colon + 1)))};
}

}  // namespace zuvek::http::detail
