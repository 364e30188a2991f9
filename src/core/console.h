#pragma once

#include <functional>
#include <string>
#include <string_view>

// Console lines: UTF-8 on standard output, one whole line at a time even from many threads.
namespace zuvek::console {

void print_line(std::string_view line);
// Text that stays on its line, such as a prompt before reading input. Sinks receive it as one
// item, like a line.
void print_prompt(std::string_view text);

// Replaces where lines go (tests capture them); an empty sink restores standard output.
using Sink = std::function<void(std::string_view line)>;
void set_sink(Sink sink);

}  // namespace zuvek::console
