#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/game_registry.h"
#include "fuzz_check.h"

// Reading and comparing versions. The input holds two versions, split at its first line break.
namespace {

using zuvek::fuzz::require;
using zuvek::game_registry::is_newer;
using zuvek::game_registry::parse_ver;
using zuvek::game_registry::Version;

const Version UNREADABLE = {0, 0};

std::string written(const Version& version) {
    std::string text;
    for (const auto& piece : version)
        text += (text.empty() ? "" : ".") + piece.text();
    return text;
}

std::size_t piece_count(std::string_view text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '.')) + 1;
}

// True when the text certainly read as its own pieces rather than as the fallback 0, 0.
bool certainly_readable(std::string_view text, const Version& version) {
    return version.size() == piece_count(text) && (version.size() != 2 || version != UNREADABLE);
}

void check_reading(const std::string& text) {
    const auto version = parse_ver(text);
    require(version.size() == piece_count(text) || version == UNREADABLE,
            "a version has one number per piece, or reads as 0, 0", text);
    require(parse_ver(written(version)) == version, "a version reads back from its digits", text);
    require(parse_ver(" " + text + "\t") == version,
            "white space around the version changes nothing", text);
    if (certainly_readable(text, version)) {
        auto longer = version;
        longer.push_back(0);
        require(parse_ver(text + ".0") == longer, "one more piece is read as one more number",
                text);
        require(is_newer(text + ".0", text), "a version with one more piece is newer", text);
    }
}

void check_order(const std::string& a, const std::string& b) {
    const bool a_newer = is_newer(a, b);
    const bool b_newer = is_newer(b, a);
    const bool same = parse_ver(a) == parse_ver(b);
    require(a_newer + b_newer + same == 1, "of two versions one is newer, or they read the same",
            a + "\n" + b);
    require(!is_newer(a, a), "no version is newer than itself", a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto input = zuvek::fuzz::as_text(data, size);
    const auto line_break = std::min(input.find('\n'), input.size());
    const std::string first(input.substr(0, line_break));
    const std::string second(input.substr(std::min(line_break + 1, input.size())));
    check_reading(first);
    check_reading(second);
    check_order(first, second);
    return 0;
}
