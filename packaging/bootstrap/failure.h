#pragma once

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

// Failure from the errno of the system call that has just failed.
inline Failure failure_from_errno(std::string attempt, std::filesystem::path where) {
    return Failure{std::move(attempt), std::move(where),
                   std::error_code(errno, std::system_category())};
}

}  // namespace zuvek::bootstrap
