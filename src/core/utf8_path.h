#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Texts in the launcher are UTF-8; paths are converted explicitly so that Windows, whose narrow
// paths use the ANSI code page, reads the same names.
namespace zuvek {

inline std::filesystem::path utf8_path(std::string_view text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

inline std::string utf8_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace zuvek
