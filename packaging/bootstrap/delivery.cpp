#include "delivery.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "failure.h"

namespace zuvek::bootstrap {
namespace fs = std::filesystem;

namespace {

constexpr const char* PREPARE = "не удалось подготовить папку программы";
constexpr const char* READ_PACKAGE = "не удалось прочитать установленную программу";

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // A close that reports the error, for files whose last write-back may fail there.
    int close() { return ::close(std::exchange(fd_, -1)); }

  private:
    int fd_;
};

// Held while the folder is checked and filled, so that two starts never write it at once.
Descriptor lock_folder(const fs::path& user) {
    const fs::path lock_file = user / "bootstrap.lock";
    Descriptor lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!lock.valid())
        throw failure_from_errno(PREPARE, user);
    while (::flock(lock.get(), LOCK_EX) != 0) {
        if (errno != EINTR)
            throw failure_from_errno(PREPARE, user);
    }
    return lock;
}

// Reads up to `size` bytes, 0 at the end of the file.
std::size_t read_some(int fd, char* buffer, std::size_t size, const char* attempt,
                      const fs::path& path) {
    for (;;) {
        ssize_t got = ::read(fd, buffer, size);
        if (got >= 0)
            return std::size_t(got);
        if (errno != EINTR)
            throw failure_from_errno(attempt, path);
    }
}

// Empty when the file does not exist.
std::optional<std::string> read_small_file(const fs::path& path, const char* attempt) {
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file.valid()) {
        if (errno == ENOENT)
            return std::nullopt;
        throw failure_from_errno(attempt, path);
    }
    std::string content;
    char buffer[4096];
    while (std::size_t got = read_some(file.get(), buffer, sizeof buffer, attempt, path))
        content.append(buffer, got);
    return content;
}

void write_all(int fd, const char* data, std::size_t size, const fs::path& folder) {
    while (size > 0) {
        ssize_t put = ::write(fd, data, size);
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw failure_from_errno(PREPARE, folder);
        data += put;
        size -= std::size_t(put);
    }
}

void copy_content(int from, const fs::path& source, int to, const fs::path& folder) {
    std::vector<char> buffer(1 << 20);
    while (std::size_t got = read_some(from, buffer.data(), buffer.size(), READ_PACKAGE, source))
        write_all(to, buffer.data(), got, folder);
}

// Copies `source` into `folder` under its own name with its permission bits (the execute bits
// above all), through a temporary file that is renamed into place once it is complete and on
// disk: the folder holds the old file or the whole new one, never a part.
void copy_into(const fs::path& source, const fs::path& folder) {
    Descriptor from(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!from.valid() || ::fstat(from.get(), &status) != 0)
        throw failure_from_errno(READ_PACKAGE, source);

    const fs::path target = folder / source.filename();
    fs::path partial = target;
    partial += ".part";
    Descriptor to(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!to.valid())
        throw failure_from_errno(PREPARE, folder);
    try {
        copy_content(from.get(), source, to.get(), folder);
        if (::fchmod(to.get(), status.st_mode & 0777) != 0 || ::fsync(to.get()) != 0 ||
            to.close() != 0 || ::rename(partial.c_str(), target.c_str()) != 0)
            throw failure_from_errno(PREPARE, folder);
    } catch (const Failure&) {
        ::unlink(partial.c_str());
        throw;
    }
}

// Makes the renames done so far survive a crash before the record says they were done.
void sync_folder(const fs::path& folder) {
    Descriptor handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!handle.valid() || ::fsync(handle.get()) != 0)
        throw failure_from_errno(PREPARE, folder);
}

// The package's files other than its build record, in no particular order.
std::vector<fs::path> package_files(const fs::path& package) {
    std::vector<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator entry(package, error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->is_regular_file(error) && entry->path().filename() != BUILD_FILE)
            files.push_back(entry->path());
    }
    if (error)
        throw Failure{READ_PACKAGE, package, error};
    return files;
}

bool holds(const fs::path& user, const fs::path& file) {
    std::error_code ignored;
    return fs::is_regular_file(user / file.filename(), ignored);
}

}  // namespace

void deliver_package_build(const fs::path& package, const fs::path& user) {
    std::error_code error;
    fs::create_directories(user, error);
    if (error)
        throw Failure{PREPARE, user, error};
    const Descriptor lock = lock_folder(user);

    const fs::path package_record = package / BUILD_FILE;
    const auto package_build = read_small_file(package_record, READ_PACKAGE);
    if (!package_build)
        throw Failure{READ_PACKAGE, package_record,
                      std::make_error_code(std::errc::no_such_file_or_directory)};
    // A build already received only has the files refilled that have gone since, so a launcher
    // that has updated itself is kept.
    const bool received = read_small_file(user / BUILD_FILE, PREPARE) == package_build;
    std::vector<fs::path> to_copy;
    for (const auto& file : package_files(package)) {
        if (!received || !holds(user, file))
            to_copy.push_back(file);
    }
    if (to_copy.empty())
        return;
    for (const auto& file : to_copy)
        copy_into(file, user);
    sync_folder(user);
    if (received)
        return;
    copy_into(package_record, user);
    sync_folder(user);
}

}  // namespace zuvek::bootstrap
