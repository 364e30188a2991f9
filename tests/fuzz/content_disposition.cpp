#include <filesystem>
#include <string>
#include <string_view>

#include "core/downloader.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "platform/utf8_path.h"

// The file name a download gets from its "Content-Disposition" header. The input is the header.
namespace {

using zuvek::downloader::filename_from_content_disposition;
using zuvek::fuzz::require;

// The name the install flow falls back on.
const std::string FALLBACK = "installer";
constexpr std::string_view UNSAFE_CHARACTERS("<>:\"/\\|?*;\0", 11);

bool is_safe(std::string_view name) {
    return name.find_first_of(UNSAFE_CHARACTERS) == std::string_view::npos;
}

bool names_a_file(std::string_view name) {
    return !name.empty() && name != "." && name != "..";
}

// The name is joined to the game folder and must name a file directly inside it.
void check_lands_in_game_folder(const std::string& name) {
    const std::filesystem::path game_dir = "library/Game";
    const auto path = (game_dir / zuvek::path_from_utf8(name)).lexically_normal();
    require(path.parent_path() == game_dir && path.filename() == zuvek::path_from_utf8(name),
            "the name is one file directly inside the game folder", name);
}

std::string percent_encoded(std::string_view bytes) {
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : bytes) {
        encoded += '%';
        encoded += HEX[c >> 4];
        encoded += HEX[c & 15];
    }
    return encoded;
}

// Any name a file may have comes through percent-encoding unchanged.
void check_encoded_name_comes_back(std::string_view name) {
    if (!zuvek::text::is_valid_utf8(name) || !is_safe(name) || !names_a_file(name))
        return;
    const auto header = "attachment; filename=\"" + percent_encoded(name) + "\"; size=1";
    require(filename_from_content_disposition(header, FALLBACK) == name,
            "a percent-encoded name decodes to itself", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto header = zuvek::fuzz::as_text(data, size);
    const auto name = filename_from_content_disposition(header, FALLBACK);

    require(is_safe(name), "no separator, reserved character or NUL in the name", name);
    require(names_a_file(name), "the name is never empty, \".\" or \"..\"", name);
    check_lands_in_game_folder(name);
    if (header.find("filename=") == std::string_view::npos)
        require(name == FALLBACK, "a header without \"filename=\" gives the fallback", name);
    else if (name != FALLBACK)
        require(zuvek::text::is_valid_utf8(name), "a decoded name is valid UTF-8", name);

    require(is_safe(filename_from_content_disposition("", std::string(header))),
            "the fallback is cleaned too", header);
    check_encoded_name_comes_back(header);
    return 0;
}
