// The console program "updater": replaces the launcher with a downloaded build and restarts it.
// Usage: updater <download URL> <launcher executable path>

#include <string>
#include <vector>

#include "core/updater.h"
#include "platform/program.h"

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

int main(int argc, char** argv) {
    zuvek::platform::use_utf8_console();
    return run(zuvek::platform::program_arguments(argc, argv));
}
