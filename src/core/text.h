#pragma once

#include <optional>
#include <string>
#include <string_view>

// Small text rules shared by the core: integers as people write them, UTF-8 checks, and the
// code page 437 that ZIP archives use for names without the UTF-8 flag.
namespace zuvek::text {

// A decimal integer as written: optional white space around it, an optional sign, then ASCII
// digits, leading zeros included. Views into the text it was read from.
struct Decimal {
    bool negative;
    std::string_view digits;
};
std::optional<Decimal> read_decimal(std::string_view text);

// A decimal integer as read_decimal reads it; nothing when the text is not one or does not fit.
std::optional<long long> parse_integer(std::string_view text);

// Equal when ASCII letters are compared without regard to case; other bytes must match.
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

bool is_valid_utf8(std::string_view bytes);
// Each byte sequence that is not valid UTF-8 becomes U+FFFD.
std::string repair_utf8(std::string_view bytes);

// Every byte read as its code page 437 character, written as UTF-8.
std::string cp437_to_utf8(std::string_view bytes);
// The code page 437 bytes of UTF-8 text, or nothing when a character has none.
std::optional<std::string> utf8_to_cp437(std::string_view utf8);

}  // namespace zuvek::text
