#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace zuvek {

// A file being written from start to end, with every failure thrown as a
// std::filesystem::filesystem_error that names the file. Closed (and flushed) on destruction
// too, so a failed transfer keeps what was written before it.
class OutputFile {
  public:
    enum class Mode {
        replace,   // created, or an existing file truncated
        new_only,  // created; an existing name fails with std::errc::file_exists
    };

    explicit OutputFile(const std::filesystem::path& path, Mode mode = Mode::replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(std::string_view bytes);
    void close();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

// The name of a file written before it is renamed into place: hidden, random, and ending in
// ".part", which no reader's pattern (the cache trim's "*.png" among them) matches, and short
// whatever the final name, so that it fits every file system's name limit.
std::string random_temporary_name();
// Whether `name` has the form random_temporary_name gives, in any letter case.
bool is_temporary_name(std::string_view name);

// A new file in `folder` for writing before a rename into place, under a name from `next_name`
// that is neither there yet (the test and the creation are one step) nor `refused`. Throws
// std::filesystem::filesystem_error, with std::errc::file_exists once many names were taken.
OutputFile create_temporary_file(
    const std::filesystem::path& folder,
    const std::function<std::string()>& next_name = random_temporary_name,
    const std::function<bool(const std::filesystem::path&)>& refused = {});

}  // namespace zuvek
