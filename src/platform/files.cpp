#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <thread>
#else
#include <unistd.h>
#endif

#include <memory>
#include <system_error>

namespace zuvek::platform {
namespace {

#ifdef _WIN32

// A writer replacing the file, or a reader that holds it without delete sharing (another
// program), refuses the other for the moment it takes; this long is still a moment.
constexpr auto SHARING_PATIENCE = std::chrono::seconds(2);

bool is_sharing_refusal(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Runs `attempt` until it succeeds, fails for another reason, or the patience is spent; returns
// the last error (0 on success).
template <typename Attempt>
DWORD retry_sharing_refusals(Attempt attempt) {
    const auto deadline = std::chrono::steady_clock::now() + SHARING_PATIENCE;
    for (;;) {
        if (attempt())
            return 0;
        const DWORD error = GetLastError();
        if (!is_sharing_refusal(error) || std::chrono::steady_clock::now() >= deadline)
            return error;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The C stream of an open file handle, which it then owns; null when none can be made.
std::FILE* stream_of(HANDLE handle, int access, const char* mode) {
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), access | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* file = _fdopen(fd, mode);
    if (!file)
        _close(fd);
    return file;
}

// A file being written can be deleted meanwhile (delete sharing), as on POSIX systems: a
// failed write's temporary file goes when its writer gives up, even before the writer closes it.
std::FILE* open_shared_for_writing(const std::filesystem::path& path, DWORD disposition) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS      ? EEXIST
                : error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                                                                                 : EACCES;
        return nullptr;
    }
    return stream_of(handle, _O_WRONLY, "wb");
}

#endif

}  // namespace

std::FILE* open_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
    return open_shared_for_writing(path, CREATE_ALWAYS);
#else
    return std::fopen(path.c_str(), "wb");
#endif
}

std::FILE* create_for_writing(const std::filesystem::path& path) {
#ifdef _WIN32
    return open_shared_for_writing(path, CREATE_NEW);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (fd >= 0 && !file)
        ::close(fd);
    return file;
#endif
}

std::FILE* open_for_reading(const std::filesystem::path& path) {
#ifdef _WIN32
    HANDLE handle = INVALID_HANDLE_VALUE;
    const DWORD error = retry_sharing_refusals([&] {
        handle = CreateFileW(path.c_str(), GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
    if (error != 0) {
        errno = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT : EACCES;
        return nullptr;
    }
    return stream_of(handle, _O_RDONLY, "rb");
#else
    return std::fopen(path.c_str(), "rbe");
#endif
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> in(open_for_reading(path), std::fclose);
    if (!in)
        return std::nullopt;
    std::string content;
    std::error_code error;
    content.reserve(static_cast<std::size_t>(std::filesystem::file_size(path, error)));
    char buffer[1 << 16];
    while (const auto count = std::fread(buffer, 1, sizeof buffer, in.get()))
        content.append(buffer, count);
    if (std::ferror(in.get()))
        return std::nullopt;
    return content;
}

void replace_file(const std::filesystem::path& from, const std::filesystem::path& to) {
#ifdef _WIN32
    const DWORD error = retry_sharing_refusals(
        [&] { return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
    if (error != 0) {
        throw std::filesystem::filesystem_error(
            "cannot replace", from, to,
            std::error_code(static_cast<int>(error), std::system_category()));
    }
#else
    std::filesystem::rename(from, to);
#endif
}

std::optional<long long> creation_time(const std::filesystem::path& path) {
#ifdef _WIN32
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (static_cast<long long>(data.ftCreationTime.dwHighDateTime) << 32) |
           data.ftCreationTime.dwLowDateTime;
#else
    struct statx info {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &info) != 0) {
        return std::nullopt;
    }
    const statx_timestamp& stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_ctime;
    return stamp.tv_sec * 1'000'000'000LL + stamp.tv_nsec;
#endif
}

}  // namespace zuvek::platform
