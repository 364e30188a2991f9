#pragma once

#include <compare>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// Where installed games live below the working directory, which version of each is installed,
// and how two versions compare. A game counts as installed exactly when its folder exists.
namespace zuvek::game_registry {

using ordered_json = nlohmann::ordered_json;

// The title without the nine characters that cannot appear in a folder name: \ / * ? : " < > |
std::string clean_title(std::string_view title);

// False for a title whose folder would not be a game folder of its own directly inside
// "library": an empty cleaned name, "." or "..", a name ending in a dot or a space, a
// reserved device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, any case, any extension), or a name
// the launcher keeps there itself (the installed-versions record, the debug log, a temporary
// file, or the 8.3 name by which Windows also reaches one of them), in any letter case.
bool is_usable_title(std::string_view title);

// "library/{clean_title}", relative to the working directory.
std::filesystem::path _get_game_dir(std::string_view game_title);
bool is_game_installed(std::string_view game_title);

// "library/installed_versions.json"
std::filesystem::path versions_file_path();
// "library/launcher_debug.log"
std::filesystem::path debug_log_path();
// Title → version, in first-added order; empty when the file is missing, unreadable, malformed
// or not an object. Read afresh on every call.
ordered_json load_installed_versions();
// Sets one member and writes the record to a temporary file renamed into place, so that a
// reader never meets a half-written record. A failure prints a console line and returns.
void save_installed_version(const std::string& game_title, const std::string& version);

// The recorded version of a title, or "0.0" when the record has none.
nlohmann::json local_version(std::string_view game_title);

// One piece of a version: a decimal integer of any length, kept as its sign and its digits
// without leading zeros, so that pieces compare as the numbers they write.
class VersionPiece {
  public:
    VersionPiece(long long value = 0);
    // White space around the piece and a sign are accepted; nothing when it is no integer.
    static std::optional<VersionPiece> read(std::string_view text);

    // The integer written in decimal, "-" for a negative one.
    std::string text() const;

    friend bool operator==(const VersionPiece&, const VersionPiece&) = default;
    friend std::strong_ordering operator<=>(const VersionPiece& a, const VersionPiece& b);

  private:
    VersionPiece(bool negative, std::string digits);

    bool negative_ = false;  // never for zero
    std::string digits_;     // "0" for zero
};

using Version = std::vector<VersionPiece>;

// A version string read as integers split at "."; anything unreadable (not text, an empty or
// non-numeric piece) reads as 0.0.
Version parse_ver(const nlohmann::json& version);
// Strictly greater by parse_ver; a shorter sequence that is a prefix of the other is older.
bool is_newer(const nlohmann::json& candidate, const nlohmann::json& installed);

}  // namespace zuvek::game_registry
