#include "core/atomic_file.h"

#include "core/output_file.h"
#include "platform/files.h"

namespace zuvek {
namespace {

void remove_if_made(const std::filesystem::path& temporary) {
    std::error_code ignored;
    if (!temporary.empty())
        std::filesystem::remove(temporary, ignored);
}

}  // namespace

// Failures name the target rather than the temporary file, which the caller never heard of.
void write_file_atomically(const std::filesystem::path& target, std::string_view content) {
    std::filesystem::path temporary;
    try {
        auto out = create_temporary_file(target.parent_path());
        temporary = out.path();
        out.write(content);
        out.close();
        platform::replace_file(temporary, target);
    } catch (const std::filesystem::filesystem_error& e) {
        remove_if_made(temporary);
        throw std::filesystem::filesystem_error("cannot write file", target, e.code());
    } catch (...) {
        remove_if_made(temporary);
        throw;
    }
}

}  // namespace zuvek
