#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

// What the fuzz targets share. A property that does not hold aborts: libFuzzer then keeps the
// input as a crash, and the replay test fails on it.
namespace zuvek::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Printed with escapes, so that a failing input can be read in the report.
inline std::string printable(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            out += escape;
        }
    }
    return out;
}

inline void require(bool holds, const char* property, std::string_view value = {}) {
    if (holds)
        return;
    std::fprintf(stderr, "Property violated: %s\n  value: \"%s\"\n", property,
                 printable(value).c_str());
    std::abort();
}

// Archive names reach the rules as C strings (libzip hands them out so): nothing after a NUL.
inline std::string_view up_to_nul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// `target` is `base` or lies below it, part by part.
inline bool is_within(const std::filesystem::path& base, const std::filesystem::path& target) {
    return std::mismatch(base.begin(), base.end(), target.begin(), target.end()).first ==
           base.end();
}

// Targets with a switch take it from the input's first byte and the text from the rest.
struct SwitchAndText {
    bool on;
    std::string_view text;
};

inline SwitchAndText split_switch(std::string_view input) {
    if (input.empty())
        return {false, input};
    return {(static_cast<unsigned char>(input[0]) & 1) != 0, input.substr(1)};
}

}  // namespace zuvek::fuzz
