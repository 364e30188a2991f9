#pragma once

#include <string_view>

namespace zuvek::store {

// One whole line on standard output, flushed, safe from many threads.
void log_line(std::string_view line);

}  // namespace zuvek::store
