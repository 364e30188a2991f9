#include "platform/process.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/utf8_path.h"

#ifdef _WIN32
#include <windows.h>

// After windows.h, whose types it uses; the blank line keeps include sorting from moving it up.
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace zuvek::platform {
namespace {

[[noreturn]] void fail_to_start(int error, const std::filesystem::path& program) {
#ifdef _WIN32
    throw std::system_error(error, std::system_category(), "'" + utf8_path(program) + "'");
#else
    throw std::system_error(error, std::generic_category(), "'" + utf8_path(program) + "'");
#endif
}

#ifdef _WIN32

// Quoting that CommandLineToArgvW and the C runtime read back as the same argument.
std::wstring quote_argument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    for (auto it = argument.begin();; ++it) {
        std::size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\')
            ++it, ++backslashes;
        if (it == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        quoted.append(*it == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += *it;
    }
    return quoted + L"\"";
}

// `working_dir` empty: the caller's. No handle is inherited.
void create_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    DWORD creation_flags, const std::filesystem::path& working_dir) {
    std::wstring line = command_line(program, arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, creation_flags,
                        nullptr, working_dir.empty() ? nullptr : working_dir.c_str(), &startup,
                        &process)) {
        fail_to_start(static_cast<int>(GetLastError()), program);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

#else

enum class Streams { inherited, null_device };

// Between fork and exec only async-signal-safe calls are allowed: everything is prepared
// before, and a failure travels back as an errno through a close-on-exec pipe.
[[noreturn]] void report_and_exit(int pipe_fd, int error) {
    [[maybe_unused]] auto written = ::write(pipe_fd, &error, sizeof error);
    _exit(127);
}

// Every descriptor from 3 up, the error pipe's among them, closes when exec succeeds. Kernels
// before 5.11 know no CLOSE_RANGE_CLOEXEC (before 5.9 no close_range at all); there each
// descriptor below `descriptor_limit` is marked on its own.
void close_inherited_descriptors_on_exec(int descriptor_limit) {
#ifdef SYS_close_range
    if (::syscall(SYS_close_range, 3u, ~0u, 4u /* CLOSE_RANGE_CLOEXEC */) == 0)
        return;
#endif
    for (int fd = 3; fd < descriptor_limit; ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

[[noreturn]] void exec_in_new_session(const char* program, char* const* argv,
                                      const char* working_dir, Streams streams, int pipe_fd,
                                      int descriptor_limit) {
    // A second fork leaves the program to init, so no zombie waits for the caller to reap it.
    const pid_t grandchild = ::fork();
    if (grandchild < 0)
        report_and_exit(pipe_fd, errno);
    if (grandchild > 0)
        _exit(0);
    ::setsid();
    if (working_dir && ::chdir(working_dir) != 0)
        report_and_exit(pipe_fd, errno);
    if (streams == Streams::null_device) {
        const int null_fd = ::open("/dev/null", O_RDWR);
        if (null_fd < 0)
            report_and_exit(pipe_fd, errno);
        for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
            if (::dup2(null_fd, fd) < 0)
                report_and_exit(pipe_fd, errno);
        }
        if (null_fd > STDERR_FILENO)
            ::close(null_fd);
    }
    close_inherited_descriptors_on_exec(descriptor_limit);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action = {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    ::execv(program, argv);
    report_and_exit(pipe_fd, errno);
}

// `working_dir` empty: the caller's.
void spawn_in_new_session(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments,
                          const std::filesystem::path& working_dir, Streams streams) {
    std::vector<std::string> words = {program.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string directory = working_dir.string();
    // sysconf may not be called between fork and exec. Where it knows no limit, Linux's own
    // default ceiling (nr_open) stands in.
    const long open_max = ::sysconf(_SC_OPEN_MAX);
    const int descriptor_limit =
        static_cast<int>(open_max > 0 ? std::min<long>(open_max, INT_MAX) : 1 << 20);

    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
        fail_to_start(errno, program);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        exec_in_new_session(words.front().c_str(), argv.data(),
                            directory.empty() ? nullptr : directory.c_str(), streams, pipe_fds[1],
                            descriptor_limit);
    }
    const int fork_error = errno;
    ::close(pipe_fds[1]);
    if (child < 0) {
        ::close(pipe_fds[0]);
        fail_to_start(fork_error, program);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int child_error = 0;
    ssize_t got = 0;
    do {
        got = ::read(pipe_fds[0], &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    ::close(pipe_fds[0]);
    if (got == static_cast<ssize_t>(sizeof child_error))
        fail_to_start(child_error, program);
}

enum class ProgramKind { windows, native, unknown };

// What the file holds decides, not its name or mode: an archive may keep the execute bit of a
// Windows program and a download never has one.
ProgramKind program_kind(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        fail_to_start(errno, file);
    char start[4] = {};
    ssize_t got = 0;
    do {
        got = ::read(fd, start, sizeof start);
    } while (got < 0 && errno == EINTR);
    const int read_error = errno;
    ::close(fd);
    if (got < 0)
        fail_to_start(read_error, file);
    const std::string_view head(start, static_cast<std::size_t>(got));
    if (head.starts_with("MZ"))
        return ProgramKind::windows;
    if (head.starts_with("\x7f"
                         "ELF") ||
        head.starts_with("#!"))
        return ProgramKind::native;
    return ProgramKind::unknown;
}

// Execute permission for the owner, and for group and others where they may read the file.
void make_executable(const std::filesystem::path& file) {
    if (::access(file.c_str(), X_OK) == 0)
        return;
    using std::filesystem::perms;
    const auto current = std::filesystem::status(file).permissions();
    auto added = perms::owner_exec;
    if ((current & perms::group_read) != perms::none)
        added |= perms::group_exec;
    if ((current & perms::others_read) != perms::none)
        added |= perms::others_exec;
    std::filesystem::permissions(file, added, std::filesystem::perm_options::add);
}

#endif

}  // namespace

#ifdef _WIN32

std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments) {
    std::wstring line = quote_argument(program.wstring());
    for (const auto& argument : arguments)
        line += L" " + quote_argument(path_from_utf8(argument).wstring());
    return line;
}

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_dir) {
    create_process(program, arguments, CREATE_NEW_PROCESS_GROUP, working_dir);
}

void start_in_new_console(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
    create_process(program, args, CREATE_NEW_CONSOLE, {});
}

void open_with_association(const std::filesystem::path& file) {
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32)
        fail_to_start(static_cast<int>(GetLastError()), file);
}

std::filesystem::path find_on_path(const std::string& name) {
    wchar_t found[MAX_PATH];
    const auto length =
        SearchPathW(nullptr, path_from_utf8(name).c_str(), L".exe", MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH ? std::filesystem::path(found) : std::filesystem::path();
}

void start_game_executable(const std::filesystem::path& executable,
                           const std::filesystem::path& working_dir) {
    start_detached(executable, {}, working_dir);
}

#else

void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_dir) {
    spawn_in_new_session(program, arguments, working_dir, Streams::inherited);
}

void start_in_new_console(const std::filesystem::path& program,
                          const std::vector<std::string>& args) {
    spawn_in_new_session(program, args, {}, Streams::null_device);
}

void open_with_association(const std::filesystem::path& file) {
    const auto opener = find_on_path("xdg-open");
    if (opener.empty())
        fail_to_start(ENOENT, "xdg-open");
    spawn_in_new_session(opener, {file.string()}, {}, Streams::null_device);
}

std::filesystem::path find_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view folders = path ? path : "";
    while (!folders.empty()) {
        const auto end = std::min(folders.find(':'), folders.size());
        const auto folder = folders.substr(0, end);
        folders.remove_prefix(std::min(end + 1, folders.size()));
        // An empty entry would mean the working directory, which is no place to look for tools.
        if (folder.empty())
            continue;
        const auto candidate = std::filesystem::path(folder) / name;
        std::error_code error;
        if (std::filesystem::is_regular_file(candidate, error) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

void start_game_executable(const std::filesystem::path& executable,
                           const std::filesystem::path& working_dir) {
    const auto name = "'" + utf8_path(executable) + "'";
    switch (program_kind(executable)) {
        case ProgramKind::windows: {
            const auto wine = find_on_path("wine");
            if (wine.empty()) {
                throw std::runtime_error(name +
                                         " — программа Windows, для неё нужен wine, а он не "
                                         "установлен");
            }
            start_detached(wine, {executable.string()}, working_dir);
            return;
        }
        case ProgramKind::native:
            make_executable(executable);
            start_detached(executable, {}, working_dir);
            return;
        case ProgramKind::unknown:
            throw std::runtime_error(name +
                                     " не является программой: это не программа Windows и не "
                                     "программа или сценарий Linux");
    }
}

#endif

}  // namespace zuvek::platform
