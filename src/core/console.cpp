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

}  // namespace

void print_line(std::string_view line) {
    std::lock_guard lock(line_mutex());
    if (current_sink()) {
        current_sink()(line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void set_sink(Sink sink) {
    std::lock_guard lock(line_mutex());
    current_sink() = std::move(sink);
}

}  // namespace zuvek::console
