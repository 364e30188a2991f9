// The program the package puts on the PATH and in the desktop entry. The package's own program
// folder belongs to root, but the launcher keeps its games beside its working folder and
// replaces its own files when it updates itself; so every start runs the user's own copy, in the
// user's program folder, which this program fills from the package when a new package build has
// been installed.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "delivery.h"
#include "failure.h"
#include "folders.h"

namespace {

namespace fs = std::filesystem;
using zuvek::bootstrap::Failure;

[[noreturn]] void start_launcher(const fs::path& folder, int argc, char** argv) {
    const fs::path launcher = folder / "zuvek-launcher";
    if (::chdir(folder.c_str()) != 0)
        throw zuvek::bootstrap::failure_from_errno("не удалось перейти в папку программы", folder);
    std::vector<std::string> arguments{launcher.string()};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    std::vector<char*> pointers;
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execv(launcher.c_str(), pointers.data());
    throw zuvek::bootstrap::failure_from_errno("не удалось запустить", launcher);
}

}  // namespace

int main(int argc, char** argv) {
    // System error texts in the user's language.
    std::setlocale(LC_ALL, "");
    try {
        const fs::path user = zuvek::bootstrap::user_folder();
        zuvek::bootstrap::deliver_package_build(zuvek::bootstrap::package_folder(), user);
        start_launcher(user, argc, argv);
    } catch (const Failure& failure) {
        std::fprintf(stderr, "%s\n", failure.line().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zuvek-launcher: %s\n", e.what());
    }
    return 1;
}
