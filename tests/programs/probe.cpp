// Stands in for a program that the launcher or the updater starts: writes where it ran, what it
// was given and what it inherited into "probe_record.txt" beside its own executable, then ends.

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::ostringstream record;
    record << "cwd=" << fs::current_path().string() << "\n";
    record << "session_leader=" << (getsid(0) == getpid() ? "yes" : "no") << "\n";
    for (int i = 1; i < argc; ++i)
        record << "arg=" << argv[i] << "\n";
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1)
            record << "fd=" << fd << "\n";
    }

    fs::path folder = fs::read_symlink("/proc/self/exe").parent_path();
    fs::path partial = folder / "probe_record.txt.part";
    std::ofstream(partial) << record.str();
    // Renamed into place so that a reader never sees half a record.
    fs::rename(partial, folder / "probe_record.txt");
    return 0;
}
