#pragma once

#include <string>
#include <vector>

// What a console program needs from the system it runs on.
namespace zuvek::platform {

// The program's arguments after its own name, as UTF-8 on every system (on Windows `argv` is in
// the ANSI code page, so the wide command line is read instead).
std::vector<std::string> program_arguments(int argc, char** argv);

// Makes the console show the program's UTF-8 lines as they are (a no-op where it always does).
void use_utf8_console();

// Whether standard input is a terminal a person can answer on.
bool stdin_is_terminal();

// Ends the process at once with `status`: no other thread, static destructor or library clean-up
// runs after it (on Windows not even the DLLs' own), so threads still working cannot race them.
// What the process wrote through the C library must be flushed before.
[[noreturn]] void end_process(int status);

}  // namespace zuvek::platform
