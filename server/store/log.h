#pragma once

#include <string>
#include <string_view>

namespace zuvek::store {

// Control characters (C0, DEL, C1) written out as escapes: what a client sent can never start
// a line of its own in the log.
std::string escape_controls(std::string_view text);

// One whole line on standard output, flushed, safe from many threads; its control characters
// are escaped.
void log_line(std::string_view line);

}  // namespace zuvek::store
