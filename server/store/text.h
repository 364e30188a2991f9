#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text rules shared by the store's checks. All texts are UTF-8.
namespace zuvek::store {

bool is_valid_utf8(std::string_view text);
// Characters (code points) of valid UTF-8 text.
std::size_t character_count(std::string_view text);
std::string trim(std::string_view text);
// Whether valid UTF-8 text holds a control character (C0, DEL or C1) other than those in
// `allowed` (ASCII ones only).
bool has_control_characters(std::string_view text, std::string_view allowed = {});
std::string ascii_lower(std::string_view text);
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);
// Whole non-negative decimal number of at most `max_digits` digits, nothing else.
bool is_decimal(std::string_view text, std::size_t max_digits);
// Digits in groups joined by single dots: "1", "1.0", "2.10.3".
bool is_version(std::string_view text);

// The last component of an uploaded file name, without control characters, shortened to
// fit a file system's name length. Only ever metadata: never a path on our disk.
std::string clean_file_name(std::string_view uploaded_name);

// "attachment; filename*=UTF-8''<percent-encoded>; filename=\"<ASCII stand-in>\"".
// The encoded form comes first so that clients taking the first name they find get the real
// one, while clients that know only the plain form still get a safe ASCII name.
std::string content_disposition(std::string_view file_name);

// Local time as ISO 8601 with its UTC offset: "2024-03-05T14:07:09+03:00".
std::string now_iso8601();
// The same for a moment in seconds since the epoch.
std::string iso8601(std::int64_t seconds);

}  // namespace zuvek::store
