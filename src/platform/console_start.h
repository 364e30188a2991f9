#pragma once

#include <filesystem>
#include <string>
#include <vector>

// Starting programs that must outlive the caller: the updater, and the new launcher the
// updater hands over to.
namespace zuvek::platform {

// Starts `program` with `args` and does not wait for it. The program gets a console window of
// its own on Windows and a session of its own elsewhere, and inherits no handles: on POSIX its
// standard streams are the null device and every other descriptor is closed. It keeps the
// caller's working directory and environment. A relative `program` is taken relative to the
// working directory, never searched for. Throws std::system_error when it cannot be started.
void start_in_new_console(const std::filesystem::path& program,
                          const std::vector<std::string>& args = {});

// Opens `file` the way a double-click in the desktop shell would: through the file association
// on Windows, through xdg-open (started directly, no shell) elsewhere. Throws std::system_error
// when the opener cannot be started.
void open_with_association(const std::filesystem::path& file);

}  // namespace zuvek::platform
