#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

// Where the running program lives. The launcher's resource folder, which holds the files its
// build carries (the updater among them), is the folder of its executable.
namespace zuvek::platform {

// The absolute path of the running program's executable file.
std::filesystem::path executable_path();
// The folder of executable_path().
std::filesystem::path resource_folder();
// The platform's file name for a program: "updater" becomes "updater.exe" on Windows.
std::string program_file_name(std::string_view stem);

// Tests stand a file of their own in for the running program, so that updating it never
// touches the test binary; nothing restores the real path.
void override_executable_path(std::optional<std::filesystem::path> path);

}  // namespace zuvek::platform
