#include "core/game_registry.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <memory>

#include "core/atomic_file.h"
#include "core/console.h"
#include "core/output_file.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/utf8_path.h"

namespace zuvek::game_registry {
namespace {

const std::filesystem::path LIBRARY_DIR = "library";
constexpr std::string_view VERSIONS_FILE = "installed_versions.json";
constexpr std::string_view DEBUG_LOG = "launcher_debug.log";
// The endings of the files the launcher itself keeps beside the game folders: the record, the
// log and the record's temporary files.
constexpr std::array<std::string_view, 3> KEPT_EXTENSIONS = {"json", "log", "part"};

std::string_view extension_of(std::string_view name) {
    const auto dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool is_digits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Windows also reaches a file through the 8.3 name it made for it: "INSTAL~1.JSO" opens
// "installed_versions.json", and "IN12AB~1.JSO" may too once several such names are taken.
bool is_short_name_of_kept(std::string_view name) {
    const auto extension = extension_of(name);
    if (extension.empty() || extension.size() > 3)
        return false;
    const auto base = name.substr(0, name.size() - extension.size() - 1);
    const auto tilde = base.rfind('~');
    if (base.size() > 8 || tilde == std::string_view::npos || tilde == 0 ||
        !is_digits(base.substr(tilde + 1))) {
        return false;
    }
    return std::any_of(KEPT_EXTENSIONS.begin(), KEPT_EXTENSIONS.end(), [&](std::string_view kept) {
        return text::equal_ignoring_ascii_case(extension, kept.substr(0, 3));
    });
}

// Windows compares names without regard to letter case.
bool is_kept_name(std::string_view name) {
    return is_temporary_name(name) || text::equal_ignoring_ascii_case(name, VERSIONS_FILE) ||
           text::equal_ignoring_ascii_case(name, DEBUG_LOG) || is_short_name_of_kept(name);
}

bool is_reserved_device_name(std::string_view name) {
    // Windows reserves these names whatever follows the first dot, and ignores trailing spaces.
    auto base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ')
        base.remove_suffix(1);
    std::string upper;
    std::transform(base.begin(), base.end(), std::back_inserter(upper),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static const std::array<std::string_view, 4> devices = {"CON", "PRN", "AUX", "NUL"};
    if (std::find(devices.begin(), devices.end(), upper) != devices.end())
        return true;
    return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) &&
           upper[3] >= '1' && upper[3] <= '9';
}

// Through the platform's reader, so that a save can replace the record while it is read.
std::string read_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, decltype(&std::fclose)> in(platform::open_for_reading(path),
                                                          std::fclose);
    if (!in)
        return {};
    std::string content;
    char buffer[8192];
    while (const auto count = std::fread(buffer, 1, sizeof buffer, in.get()))
        content.append(buffer, count);
    return content;
}

}  // namespace

std::string clean_title(std::string_view title) {
    std::string cleaned;
    std::copy_if(title.begin(), title.end(), std::back_inserter(cleaned), [](char c) {
        return std::string_view("\\/*?:\"<>|").find(c) == std::string_view::npos;
    });
    return cleaned;
}

bool is_usable_title(std::string_view title) {
    const auto name = clean_title(title);
    if (name.empty() || name == "." || name == "..")
        return false;
    if (name.back() == '.' || name.back() == ' ')
        return false;
    return !is_reserved_device_name(name) && !is_kept_name(name);
}

std::filesystem::path _get_game_dir(std::string_view game_title) {
    return LIBRARY_DIR / path_from_utf8(clean_title(game_title));
}

bool is_game_installed(std::string_view game_title) {
    std::error_code error;
    return std::filesystem::exists(
        std::filesystem::symlink_status(_get_game_dir(game_title), error));
}

std::filesystem::path versions_file_path() {
    return LIBRARY_DIR / VERSIONS_FILE;
}

std::filesystem::path debug_log_path() {
    return LIBRARY_DIR / DEBUG_LOG;
}

ordered_json load_installed_versions() {
    auto record = ordered_json::parse(read_file(versions_file_path()), nullptr, false);
    return record.is_object() ? record : ordered_json::object();
}

nlohmann::json local_version(std::string_view game_title) {
    const auto record = load_installed_versions();
    const auto member = record.find(std::string(game_title));
    return member == record.end() ? nlohmann::json("0.0") : nlohmann::json(*member);
}

void save_installed_version(const std::string& game_title, const std::string& version) {
    try {
        auto record = load_installed_versions();
        record[game_title] = version;
        write_file_atomically(versions_file_path(), record.dump(4, ' ', false));
    } catch (const std::exception& e) {
        console::print_line(std::string("Ошибка сохранения версии: ") + e.what());
    }
}

VersionPiece::VersionPiece(long long value)
    : negative_(value < 0), digits_(std::to_string(value).substr(value < 0 ? 1 : 0)) {}

VersionPiece::VersionPiece(bool negative, std::string digits)
    : negative_(negative && digits != "0"), digits_(std::move(digits)) {}

std::optional<VersionPiece> VersionPiece::read(std::string_view text) {
    const auto decimal = text::read_decimal(text);
    if (!decimal)
        return std::nullopt;
    auto digits = decimal->digits;
    digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size() - 1));
    return VersionPiece(decimal->negative, std::string(digits));
}

std::string VersionPiece::text() const {
    return (negative_ ? "-" : "") + digits_;
}

// Without leading zeros the longer digits are the larger number, and equal lengths compare as
// text; among negative pieces the order turns round.
std::strong_ordering operator<=>(const VersionPiece& a, const VersionPiece& b) {
    if (a.negative_ != b.negative_)
        return a.negative_ ? std::strong_ordering::less : std::strong_ordering::greater;
    auto magnitude = a.digits_.size() <=> b.digits_.size();
    if (magnitude == 0)
        magnitude = a.digits_.compare(b.digits_) <=> 0;
    return a.negative_ ? 0 <=> magnitude : magnitude;
}

Version parse_ver(const nlohmann::json& version) {
    const Version unreadable = {0, 0};
    if (!version.is_string())
        return unreadable;
    const std::string_view version_text = version.get_ref<const std::string&>();
    Version pieces;
    std::size_t start = 0;
    while (true) {
        const auto dot = version_text.find('.', start);
        auto piece = VersionPiece::read(version_text.substr(start, dot - start));
        if (!piece)
            return unreadable;
        pieces.push_back(std::move(*piece));
        if (dot == std::string::npos)
            return pieces;
        start = dot + 1;
    }
}

bool is_newer(const nlohmann::json& candidate, const nlohmann::json& installed) {
    return parse_ver(installed) < parse_ver(candidate);
}

}  // namespace zuvek::game_registry
