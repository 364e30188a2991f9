#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Starting other programs. Nothing here goes through a command shell.
namespace zuvek::platform {

// Starts `program` with `arguments` in `working_dir` and returns without waiting. The program
// runs in a session of its own, inherits no open files but the standard streams, and outlives
// the launcher. Throws std::system_error (with the system's reason) when it cannot be started.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_dir);

// Starts a game's executable in `working_dir`. Outside Windows its first bytes decide: a Windows
// program ("MZ") is handed to wine from the PATH, a native program or script (ELF, "#!") is
// started directly and given the execute bit it needs. Throws std::runtime_error naming what is
// missing when wine is needed and not found, or when the file is no program at all, and
// std::system_error when the file cannot be read or started.
void start_game_executable(const std::filesystem::path& executable,
                           const std::filesystem::path& working_dir);

// The first executable file called `name` in the folders of PATH, or an empty path.
std::filesystem::path find_on_path(const std::string& name);

}  // namespace zuvek::platform
