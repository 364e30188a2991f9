#pragma once

#include <cstdio>
#include <filesystem>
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

  private:
    std::filesystem::path path_;
    std::FILE* file_ = nullptr;
};

}  // namespace zuvek
