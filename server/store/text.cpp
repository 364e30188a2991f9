#include "store/text.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace zuvek::store {
namespace {

// Length of the UTF-8 sequence starting at `pos`, or 0 when it is not valid there.
std::size_t sequence_length(std::string_view text, std::size_t pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    std::uint32_t code = 0;
    if ((lead & 0xe0) == 0xc0) {
        length = 2;
        code = lead & 0x1f;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3;
        code = lead & 0x0f;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return 0;
    }
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xc0) != 0x80)
            return 0;
        code = (code << 6) | (byte(pos + i) & 0x3f);
    }
    static constexpr std::uint32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < kSmallest[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
}

bool is_attr_char(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$&+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percent_encode(std::string_view text) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80 && is_attr_char(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(digits[c >> 4]);
            out.push_back(digits[c & 0x0f]);
        }
    }
    return out;
}

// Every character a quoted header value or a file system could misread becomes "_".
std::string ascii_stand_in(std::string_view text) {
    std::string out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = sequence_length(text, pos);
        unsigned char c = static_cast<unsigned char>(text[pos]);
        bool plain =
            length == 1 && c >= 0x20 && c < 0x7f &&
            std::string_view("\"\\/;%:*?<>|").find(static_cast<char>(c)) == std::string_view::npos;
        out.push_back(plain ? static_cast<char>(c) : '_');
        pos += length == 0 ? 1 : length;
    }
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = sequence_length(text, pos);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::size_t character_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    }));
}

bool has_control_characters(std::string_view text, std::string_view allowed) {
    for (std::size_t pos = 0; pos < text.size(); ++pos) {
        const auto c = static_cast<unsigned char>(text[pos]);
        const bool ascii_control = c < 0x20 || c == 0x7f;
        // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
        const bool c1_control = c == 0xc2 && pos + 1 < text.size() &&
                                static_cast<unsigned char>(text[pos + 1]) <= 0x9f &&
                                static_cast<unsigned char>(text[pos + 1]) >= 0x80;
        if (c1_control || (ascii_control && allowed.find(text[pos]) == std::string_view::npos))
            return true;
    }
    return false;
}

std::string trim(std::string_view text) {
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)); };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           ascii_lower(text.substr(text.size() - suffix.size())) == ascii_lower(suffix);
}

bool is_decimal(std::string_view text, std::size_t max_digits) {
    return !text.empty() && text.size() <= max_digits &&
           std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

bool is_version(std::string_view text) {
    bool digit_seen = false;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digit_seen = true;
        } else if (c == '.' && digit_seen) {
            digit_seen = false;
        } else {
            return false;
        }
    }
    return digit_seen;
}

std::string clean_file_name(std::string_view uploaded_name) {
    auto slash = uploaded_name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        uploaded_name.remove_prefix(slash + 1);
    std::string name;
    for (std::size_t pos = 0; pos < uploaded_name.size();) {
        std::size_t length = sequence_length(uploaded_name, pos);
        unsigned char c = static_cast<unsigned char>(uploaded_name[pos]);
        if (length == 0) {
            name += "_";
            pos += 1;
            continue;
        }
        if (length > 1 || (c >= 0x20 && c != 0x7f))
            name.append(uploaded_name.substr(pos, length));
        pos += length;
    }
    name = trim(name);
    // Keep whole characters within 200 bytes, and keep the extension the checks look at.
    constexpr std::size_t kMaxBytes = 200;
    if (name.size() > kMaxBytes) {
        auto dot = name.rfind('.');
        std::string extension =
            dot != std::string::npos && name.size() - dot <= 16 ? name.substr(dot) : "";
        std::size_t keep = kMaxBytes - extension.size();
        while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xc0) == 0x80)
            --keep;
        name = name.substr(0, keep) + extension;
    }
    if (name == "." || name == "..")
        name.clear();
    return name;
}

std::string content_disposition(std::string_view file_name) {
    return "attachment; filename*=UTF-8''" + percent_encode(file_name) + "; filename=\"" +
           ascii_stand_in(file_name) + "\"";
}

std::string now_iso8601() {
    return iso8601(std::time(nullptr));
}

std::string iso8601(std::int64_t seconds) {
    const auto moment = static_cast<std::time_t>(seconds);
    std::tm local{};
    localtime_r(&moment, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    // %z gives +0300; ISO 8601's extended form wants +03:00.
    std::string text = stamp;
    if (text.size() >= 5)
        text.insert(text.size() - 2, ":");
    return text;
}

}  // namespace zuvek::store
