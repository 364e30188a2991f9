// Stands in for a program that the launcher or the updater starts: writes where it ran, what it
// was given and what it inherited into "probe_record.txt" beside its own executable, then ends.

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/executable.h"
#include "platform/program.h"
#include "platform/utf8_path.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A Windows program inherits handles, not descriptors: only the C runtime's standard three can
// be there at start.
constexpr int DESCRIPTORS_LOOKED_AT = 3;
#else
constexpr int DESCRIPTORS_LOOKED_AT = 1024;
#endif

// Whether the program runs apart from its starter: a session of its own, or on Windows a
// console no other process shares.
bool started_apart() {
#ifdef _WIN32
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
#else
    return getsid(0) == getpid();
#endif
}

bool descriptor_open(int fd) {
#ifdef _WIN32
    return _get_osfhandle(fd) != -1;
#else
    return fcntl(fd, F_GETFD) != -1;
#endif
}

}  // namespace

int main(int argc, char** argv) {
    std::ostringstream record;
    record << "cwd=" << zuvek::utf8_path(fs::current_path()) << "\n";
    record << "session_leader=" << (started_apart() ? "yes" : "no") << "\n";
    for (const auto& argument : zuvek::platform::program_arguments(argc, argv))
        record << "arg=" << argument << "\n";
    for (int fd = 0; fd < DESCRIPTORS_LOOKED_AT; ++fd) {
        if (descriptor_open(fd))
            record << "fd=" << fd << "\n";
    }

    const fs::path folder = zuvek::platform::executable_path().parent_path();
    const fs::path partial = folder / "probe_record.txt.part";
    std::ofstream(partial, std::ios::binary) << record.str();
    // Renamed into place so that a reader never sees half a record.
    fs::rename(partial, folder / "probe_record.txt");
    return 0;
}
