#include "store/log.h"

#include <cstdio>
#include <mutex>

namespace zuvek::store {

std::string escape_controls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // C1 controls are U+0080 to U+009F, two bytes in UTF-8.
        const bool c1 = byte == 0xc2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9f;
        if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            out += {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xf]};
        } else if (c1) {
            const auto code = static_cast<unsigned char>(text[++i]);
            out += {'\\', 'u', '0', '0', kHex[code >> 4], kHex[code & 0xf]};
        } else {
            out.push_back(static_cast<char>(byte));
        }
    }
    return out;
}

void log_line(std::string_view line) {
    static std::mutex mutex;
    const std::string escaped = escape_controls(line);
    std::lock_guard lock(mutex);
    std::fwrite(escaped.data(), 1, escaped.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace zuvek::store
