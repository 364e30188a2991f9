#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Starting other programs, which must outlive the caller: games, the updater, and the new
// launcher the updater hands over to. Nothing here goes through a command shell, and nothing
// waits for the started program. Every start runs the program in a session (on Windows a process
// group or console) of its own, and the program inherits no handle or descriptor of the caller
// but, where said, the standard streams. Failures throw std::system_error with the system's
// reason and the program's name.
namespace zuvek::platform {

// Starts `program` with `arguments` in `working_dir`. The program shares the caller's standard
// streams and console.
void start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& working_dir);

// Starts `program` with `args` in a console window of its own on Windows; elsewhere its standard
// streams are the null device. It keeps the caller's working directory and environment. A
// relative `program` is taken relative to the working directory, never searched for.
void start_in_new_console(const std::filesystem::path& program,
                          const std::vector<std::string>& args = {});

// Opens `file` the way a double-click in the desktop shell would: through the file association
// on Windows, through xdg-open from the PATH elsewhere.
void open_with_association(const std::filesystem::path& file);

// Starts a game's executable in `working_dir`. Outside Windows its first bytes decide: a Windows
// program ("MZ") is handed to wine from the PATH, a native program or script (ELF, "#!") is
// started directly and given the execute bit it needs. Throws std::runtime_error naming what is
// missing when wine is needed and not found, or when the file is no program at all, and
// std::system_error when the file cannot be read or started.
void start_game_executable(const std::filesystem::path& executable,
                           const std::filesystem::path& working_dir);

// The first executable file called `name` in the folders of PATH, or an empty path.
std::filesystem::path find_on_path(const std::string& name);

#ifdef _WIN32
// The command line CreateProcessW is given: every word quoted so that the C runtime and
// CommandLineToArgvW read the same words back.
std::wstring command_line(const std::filesystem::path& program,
                          const std::vector<std::string>& arguments);
#endif

}  // namespace zuvek::platform
