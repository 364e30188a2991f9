#pragma once

#include <filesystem>
#include <string_view>

namespace zuvek {

// Writes `content` to a temporary file in the target's folder and renames it over `target`, so
// a reader sees either the old file or the whole new one. The temporary name ends in ".part",
// which no reader's pattern (the cache trim's "*.png" among them) matches. The folder must
// exist. Throws std::filesystem::filesystem_error; no temporary file is left behind.
void write_file_atomically(const std::filesystem::path& target, std::string_view content);

}  // namespace zuvek
