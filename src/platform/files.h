#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>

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

// The file's creation time in a unit that only orders files; where the file system keeps none,
// its last status change. Nothing when the file is gone.
std::optional<long long> creation_time(const std::filesystem::path& path);

}  // namespace zuvek::platform
