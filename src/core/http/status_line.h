#pragma once

#include <optional>
#include <string>
#include <string_view>

// Pieces of HTTP/1.x text handling that need no connection.
namespace zuvek::http::detail {

struct StatusLine {
    long status = 0;
    std::string reason;  // as sent; empty when the server sent none
};

// Reads "HTTP/1.1 404 Not Found\r\n"; nothing when the line is not a status line.
std::optional<StatusLine> parse_status_line(std::string_view line);

// The standard reason phrase of a status code, or empty for an unknown one.
std::string_view standard_reason(long status);

// "404 Client Error: Not Found for url: https://…" ("Server Error" from 500 on).
std::string http_error_text(long status, std::string_view reason, std::string_view url);

// A header line "Name: value" split and trimmed; nothing for anything else.
std::optional<std::pair<std::string, std::string>> parse_header_line(std::string_view line);

}  // namespace zuvek::http::detail
