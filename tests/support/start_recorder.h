#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace zuvek::test {

// Writes `program`, a small script that records how it was started into `marker`: its working
// directory, its arguments on one line, and "fd-open" or "fd-closed" for `watched_fd`. Padding
// brings the file to at least `min_size` bytes, so tests can order programs by size.
void write_start_recorder(const std::filesystem::path& program, const std::filesystem::path& marker,
                          bool executable = true, int watched_fd = 99, std::size_t min_size = 0);

// The marker's lines once the program has written it (empty after 20 s without it).
std::vector<std::string> wait_for_start_record(const std::filesystem::path& marker);

}  // namespace zuvek::test
