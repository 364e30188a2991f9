#include "core/console.h"

#include <cstdio>
#include <mutex>

namespace zuvek::console {
namespace {

std::mutex& line_mutex() {
    static std::mutex mutex;
    return mutex;
}

Sink& current_sink() {
    static Sink sink;
    return sink;
}

void write(std::string_view text, bool end_line) {
    std::lock_guard lock(line_mutex());
    if (current_sink()) {
        current_sink()(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (end_line)
        std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

void print_line(std::string_view line) {
    write(line, true);
}

void print_prompt(std::string_view text) {
    write(text, false);
}

void set_sink(Sink sink) {
    std::lock_guard lock(line_mutex());
    current_sink() = std::move(sink);
}

}  // namespace zuvek::console
