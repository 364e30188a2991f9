#include "platform/console_start.h"

#include <system_error>

#ifdef _WIN32
#include <shellapi.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

extern char** environ;
#endif

namespace zuvek::platform {
namespace {

#ifdef _WIN32

std::wstring widen(const std::string& utf8) {
    if (utf8.empty())
        return {};
    int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), size);
    return wide;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
std::wstring quote_argument(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return arg;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted.push_back(c);
    }
    quoted.append(backslashes * 2, L'\\');
    quoted.push_back(L'"');
    return quoted;
}

[[noreturn]] void throw_last_error(const char* what) {
    throw std::system_error(int(GetLastError()), std::system_category(), what);
}

#else

// The child's environment for a detached start: its own session, default signal handling and
// mask, the null device as standard streams, and nothing else inherited.
class DetachedSpawn {
  public:
    DetachedSpawn() {
        posix_spawnattr_init(&attributes_);
        posix_spawn_file_actions_init(&actions_);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &all);
        short flags = POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
#ifdef __APPLE__
        flags |= POSIX_SPAWN_CLOEXEC_DEFAULT;
#endif
        posix_spawnattr_setflags(&attributes_, flags);
        posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
#ifndef __APPLE__
        posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
#endif
    }
    ~DetachedSpawn() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    DetachedSpawn(const DetachedSpawn&) = delete;
    DetachedSpawn& operator=(const DetachedSpawn&) = delete;

    // `search_path`: look the program up in PATH, as for a command name.
    void start(const std::string& program, const std::vector<std::string>& args, bool search_path) {
        std::vector<std::string> storage{program};
        storage.insert(storage.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& arg : storage)
            argv.push_back(arg.data());
        argv.push_back(nullptr);

        pid_t pid = 0;
        int error =
            search_path
                ? posix_spawnp(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ)
                : posix_spawn(&pid, program.c_str(), &actions_, &attributes_, argv.data(), environ);
        if (error != 0)
            throw std::system_error(error, std::generic_category(), program);
        reap_when_done(pid);
    }

  private:
    // The caller does not wait, but the ended child must not linger as a zombie for as long as
    // the caller runs.
    static void reap_when_done(pid_t pid) {
        std::thread([pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }

    posix_spawnattr_t attributes_;
    posix_spawn_file_actions_t actions_;
};

#endif

}  // namespace

void start_in_new_console(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
#ifdef _WIN32
    std::wstring command_line = quote_argument(program.wstring());
    for (const auto& arg : args)
        command_line += L" " + quote_argument(widen(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &process)) {
        throw_last_error("CreateProcessW");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
#else
    DetachedSpawn().start(program.string(), args, false);
#endif
}

void open_with_association(const std::filesystem::path& file) {
#ifdef _WIN32
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        throw_last_error("ShellExecuteW");
#else
    DetachedSpawn().start("xdg-open", {file.string()}, true);
#endif
}

}  // namespace zuvek::platform
