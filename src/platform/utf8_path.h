#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths as UTF-8 text, the encoding of console lines, URLs and archive names, on every system
// (a plain path::string() is in the ANSI code page on Windows).
namespace zuvek {

inline std::string utf8_path(const std::filesystem::path& path) {
    auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

}  // namespace zuvek
