#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Whole files read and written by tests.
namespace zuvek::test {

// Reads through the launcher's own reader, which shares the file for deletion: on Windows a
// program renaming a file into place still holds it for a moment, and an ordinary stream
// opened then is refused. Throws std::runtime_error naming the file when it cannot be read.
std::string read_file(const std::filesystem::path& path);
// Creates or truncates `path`; throws std::runtime_error naming the file when that fails.
void write_file(const std::filesystem::path& path, std::string_view content);

}  // namespace zuvek::test
