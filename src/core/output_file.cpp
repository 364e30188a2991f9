#include "core/output_file.h"

#include <cerrno>
#include <system_error>

#include "platform/files.h"

namespace zuvek {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
    const int error = errno ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::generic_category()));
}

}  // namespace

OutputFile::OutputFile(const std::filesystem::path& path, Mode mode) : path_(path) {
    errno = 0;
    file_ = mode == Mode::replace ? platform::open_for_writing(path)
                                  : platform::create_for_writing(path);
    if (!file_)
        fail("cannot open file for writing", path_);
}

OutputFile::~OutputFile() {
    if (file_)
        std::fclose(file_);
}

void OutputFile::write(std::string_view bytes) {
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
        fail("cannot write file", path_);
    }
}

void OutputFile::close() {
    errno = 0;
    const int result = std::fclose(file_);
    file_ = nullptr;
    if (result != 0)
        fail("cannot write file", path_);
}

}  // namespace zuvek
