#include "core/output_file.h"

#include <cerrno>
#include <mutex>
#include <random>
#include <system_error>

#include "core/text.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace zuvek {
namespace {

[[noreturn]] void fail(const char* what, const std::filesystem::path& path) {
    const int error = errno ? errno : EIO;
    throw std::filesystem::filesystem_error(what, path,
                                            std::error_code(error, std::generic_category()));
}

constexpr int TEMPORARY_NAME_ATTEMPTS = 1000;
constexpr std::string_view TEMPORARY_PREFIX = ".zuvek-";
constexpr std::string_view TEMPORARY_SUFFIX = ".part";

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

std::string random_temporary_name() {
    static std::mutex mutex;
    static std::mt19937_64 generator{std::random_device{}()};
    constexpr std::string_view LETTERS = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<std::size_t> pick(0, LETTERS.size() - 1);
    std::string name(TEMPORARY_PREFIX);
    std::lock_guard lock(mutex);
    for (int i = 0; i < 16; ++i)
        name += LETTERS[pick(generator)];
    return name + std::string(TEMPORARY_SUFFIX);
}

bool is_temporary_name(std::string_view name) {
    return name.size() >= TEMPORARY_PREFIX.size() + TEMPORARY_SUFFIX.size() &&
           text::equal_ignoring_ascii_case(name.substr(0, TEMPORARY_PREFIX.size()),
                                           TEMPORARY_PREFIX) &&
           text::equal_ignoring_ascii_case(name.substr(name.size() - TEMPORARY_SUFFIX.size()),
                                           TEMPORARY_SUFFIX);
}

OutputFile create_temporary_file(const std::filesystem::path& folder,
                                 const std::function<std::string()>& next_name,
                                 const std::function<bool(const std::filesystem::path&)>& refused) {
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS; ++attempt) {
        const auto candidate = folder / path_from_utf8(next_name());
        if (refused && refused(candidate))
            continue;
        try {
            return OutputFile(candidate, OutputFile::Mode::new_only);
        } catch (const std::filesystem::filesystem_error& e) {
            if (e.code() != std::errc::file_exists)
                throw;
        }
    }
    throw std::filesystem::filesystem_error("cannot create a temporary file", folder,
                                            std::make_error_code(std::errc::file_exists));
}

}  // namespace zuvek
