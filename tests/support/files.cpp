#include "support/files.h"

#include <fstream>
#include <stdexcept>

#include "platform/files.h"

namespace zuvek::test {

std::string read_file(const std::filesystem::path& path) {
    auto content = platform::read_whole_file(path);
    if (!content)
        throw std::runtime_error("cannot read " + path.string());
    return *std::move(content);
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), std::streamsize(content.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

}  // namespace zuvek::test
