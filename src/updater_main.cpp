// The console program "updater": replaces the launcher with a downloaded build and restarts it.
// Usage: updater <download URL> <launcher executable path>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/updater.h"

namespace {

int run(std::vector<std::string> args) {
    try {
        zuvek::updater::main(args, zuvek::updater::Options::program());
    } catch (...) {
        // The routine reports its own failures; the exit status stays 0 whatever happens.
    }
    return 0;
}

}  // namespace

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    SetConsoleOutputCP(CP_UTF8);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(size > 0 ? size - 1 : 0, '\0');
        WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
        args.push_back(std::move(arg));
    }
    return run(std::move(args));
}
#else
int main(int argc, char** argv) {
    return run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
