#include "platform/executable.h"

#include <mutex>
#include <string>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zuvek::platform {
namespace {

struct Override {
    std::mutex mutex;
    std::optional<std::filesystem::path> path;
};

Override& override_state() {
    static Override instance;
    return instance;
}

std::filesystem::path real_executable_path() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (length == 0)
            throw std::system_error(int(GetLastError()), std::system_category());
        if (length < buffer.size())
            return std::filesystem::path(buffer.substr(0, length));
        buffer.resize(buffer.size() * 2);
    }
#else
    return std::filesystem::read_symlink("/proc/self/exe");
#endif
}

}  // namespace

std::filesystem::path executable_path() {
    {
        std::lock_guard lock(override_state().mutex);
        if (override_state().path)
            return std::filesystem::absolute(*override_state().path);
    }
    return real_executable_path();
}

std::filesystem::path resource_folder() {
    return executable_path().parent_path();
}

std::string program_file_name(std::string_view stem) {
#ifdef _WIN32
    return std::string(stem) + ".exe";
#else
    return std::string(stem);
#endif
}

void override_executable_path(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(override_state().mutex);
    override_state().path = std::move(path);
}

}  // namespace zuvek::platform
