#include "core/atomic_file.h"

#include <random>
#include <string>

#include "core/output_file.h"

namespace zuvek {
namespace {

std::filesystem::path temporary_sibling(const std::filesystem::path& target) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    auto temporary = target;
    temporary += ".tmp-" + std::to_string(random());
    return temporary;
}

}  // namespace

void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    const auto temporary = temporary_sibling(target);
    try {
        OutputFile out(temporary);
        out.write(content);
        out.close();
        std::filesystem::rename(temporary, target);
    } catch (...) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw;
    }
}

}  // namespace zuvek
