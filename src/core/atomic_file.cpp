#include "core/atomic_file.h"

#include <atomic>
#include <random>
#include <string>

#include "core/output_file.h"
#include "platform/files.h"

namespace zuvek {
namespace {

// Unique across threads by the counter and across processes by the random start.
std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    static std::atomic<unsigned long long> counter{std::random_device{}()};
    auto temporary = target;
    temporary += "." + std::to_string(++counter) + ".part";
    return temporary;
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    const auto temporary = temporary_sibling(target);
    try {
        OutputFile out(temporary);
        out.write(content);
        out.close();
        platform::replace_file(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace zuvek
