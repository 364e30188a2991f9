#include "platform/program.h"

#ifdef _WIN32
#include <windows.h>
// shellapi.h needs the declarations of windows.h before it.
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#else
#include <unistd.h>
#endif

namespace zuvek::platform {

#ifdef _WIN32

namespace {

std::string utf8_from_wide(const wchar_t* text) {
    int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(size > 0 ? size - 1 : 0, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

}  // namespace

std::vector<std::string> program_arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i)
        args.push_back(utf8_from_wide(wide[i]));
    LocalFree(wide);
    return args;
}

void use_utf8_console() {
    SetConsoleOutputCP(CP_UTF8);
}

bool stdin_is_terminal() {
    return _isatty(_fileno(stdin)) != 0;
}

// _exit would still detach every DLL, running Qt's and libvips' static destructors beside the
// threads it has just stopped.
void end_process(int status) {
    TerminateProcess(GetCurrentProcess(), UINT(status));
    // Only reached if the system refused; ExitProcess ends it all the same.
    ExitProcess(UINT(status));
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}

void use_utf8_console() {}

bool stdin_is_terminal() {
    return isatty(STDIN_FILENO) != 0;
}

void end_process(int status) {
    _exit(status);
}

#endif

}  // namespace zuvek::platform
