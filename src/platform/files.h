#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

// File operations whose form differs between systems.
namespace zuvek::platform {

#ifdef _WIN32
inline constexpr bool WINDOWS = true;
#else
inline constexpr bool WINDOWS = false;
#endif

// Opens `path` for writing from its start, creating or truncating it; null with errno set on
// failure. Paths beyond ASCII work on every system.
std::FILE* open_for_writing(const std::filesystem::path& path);

// Creates `path` for writing only when no file of that name exists, the test and the creation
// being one step (O_EXCL), so that no file another program or thread has just made under that
// name is ever written over; null with errno set on failure.
std::FILE* create_for_writing(const std::filesystem::path& path);

// Opens `path` for reading in binary mode; null with errno set on failure. On Windows the file
// stays free to be replaced meanwhile (delete sharing): replace_file() waits only for readers
// that opened it otherwise.
std::FILE* open_for_reading(const std::filesystem::path& path);

// The whole file read through open_for_reading(); nothing when it cannot be opened or read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

// Renames `from` over `to` in one step: a reader opening `to` finds the old file or the new one,
// never neither. On Windows, where a file held open by a reader without delete sharing cannot be
// replaced, a refusal for that reason is tried again for a short while. Throws
// std::filesystem::filesystem_error.
void replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// The file's creation time in a unit that only orders files; where the file system keeps none,
// its last status change. Nothing when the file is gone.
std::optional<long long> creation_time(const std::filesystem::path& path);

}  // namespace zuvek::platform
