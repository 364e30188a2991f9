#pragma once

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

namespace zuvek::bootstrap {

// A step that could not be done: what was attempted, on which file or folder, and why. The
// start-up reports it as one line and gives up.
struct Failure {
    std::string attempt;
    std::filesystem::path where;
    std::error_code reason;

    std::string line() const {
        return "zuvek-launcher: " + attempt + " " + where.string() + ": " + reason.message();
    }
};

// Failure from the errno of the system call that has just failed; errno is read before anything
// else can change it.
inline Failure failure_from_errno(const char* attempt, const std::filesystem::path& where) {
    const std::error_code reason(errno, std::system_category());
    return Failure{attempt, where, reason};
}

}  // namespace zuvek::bootstrap
