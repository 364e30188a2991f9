#pragma once

#include <filesystem>
#include <string_view>

// Hands the package's programs to the user's program folder.
namespace zuvek::bootstrap {

// The file that names a package build: written when the package is made, it lists the version
// and the SHA-256 of every program the package carries. Its copy in the user's folder records
// the package build the folder last received.
inline constexpr std::string_view BUILD_FILE = "package-build";

// Makes `user` hold the programs of the package build in `package`. A folder that has received
// that build already only gets back the files it has lost: a copy the launcher has updated itself
// is kept until a different package build is installed. Starts at the same moment wait for each
// other; every file is copied to a temporary name and renamed into place, and the record is written
// last, so an interrupted copy is done again at the next start. Throws Failure.
void deliver_package_build(const std::filesystem::path& package, const std::filesystem::path& user);

}  // namespace zuvek::bootstrap
