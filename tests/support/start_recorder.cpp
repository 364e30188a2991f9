#include "support/start_recorder.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace zuvek::test {

void write_start_recorder(const std::filesystem::path& program, const std::filesystem::path& marker,
                          bool executable, int watched_fd, std::size_t min_size) {
    const auto partial = marker.string() + ".tmp";
    std::ostringstream script;
    script << "#!/bin/sh\n{ pwd; echo \"$@\"; [ -e /proc/$$/fd/" << watched_fd
           << " ] && echo fd-open || echo fd-closed; } > '" << partial << "'\nmv '" << partial
           << "' '" << marker.string() << "'\n";
    auto text = script.str();
    if (text.size() < min_size)
        text += "#" + std::string(min_size - text.size() - 1, 'x');
    std::ofstream(program, std::ios::binary) << text;
    using std::filesystem::perms;
    std::filesystem::permissions(
        program, executable ? perms::owner_all : perms::owner_read | perms::owner_write);
}

std::vector<std::string> wait_for_start_record(const std::filesystem::path& marker) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(marker);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace zuvek::test
