#include <cctype>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/updater.h"
#include "fuzz_check.h"
#include "platform/utf8_path.h"

// Where the updater puts an archive member below the launcher folder. The input's first byte
// chooses Windows names or not; the rest is the stored name.
namespace {

namespace fs = std::filesystem;
using zuvek::fuzz::require;
using zuvek::updater::member_path_parts;
using Parts = std::vector<std::string>;

constexpr std::string_view WINDOWS_REFUSED = ":<>|\"?*";

std::string joined(const Parts& parts) {
    std::string name;
    for (const auto& part : parts)
        name += (name.empty() ? "" : "/") + part;
    return name;
}

void check_part(const std::string& part, bool windows_names) {
    require(!part.empty() && part != "." && part != "..", "a part is never empty, \".\" or \"..\"",
            part);
    require(part.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos,
            "a part holds no separator or NUL", part);
    if (!windows_names)
        return;
    require(part.find_first_of(WINDOWS_REFUSED) == std::string::npos,
            "a Windows part holds no refused character", part);
    require(!part.ends_with('.'), "a Windows part does not end in a dot", part);
}

void check_lands_below_folder(const Parts& parts, std::string_view name) {
    const fs::path folder = "/opt/zuvek";
    fs::path target = folder;
    for (const auto& part : parts)
        target /= zuvek::path_from_utf8(part);
    require(target.lexically_normal() == target && zuvek::fuzz::is_within(folder, target),
            "the member lands in the launcher folder", name);
}

// Names made only of plain characters and slashes keep every piece between the slashes. (Two
// leading slashes would start a share name, which is dropped.)
void check_plain_pieces_kept(std::string_view input, bool windows_names) {
    std::string plain;
    Parts pieces;
    std::string piece;
    for (const unsigned char c : input) {
        const bool keeps = std::isalnum(c) || c == '_' || c == '-';
        plain += keeps ? static_cast<char>(c) : '/';
        if (keeps) {
            piece += static_cast<char>(c);
        } else if (!piece.empty()) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    }
    if (!piece.empty())
        pieces.push_back(piece);
    plain.erase(0, plain.find_first_not_of('/'));
    require(member_path_parts(plain, windows_names) == pieces,
            "every plain piece of a name is kept", plain);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [windows_names, stored] =
        zuvek::fuzz::split_switch(zuvek::fuzz::as_text(data, size));
    const auto name = zuvek::fuzz::up_to_nul(stored);
    const auto parts = member_path_parts(name, windows_names);
    for (const auto& part : parts)
        check_part(part, windows_names);
    check_lands_below_folder(parts, name);
    // A name made of Windows parts is already clean: it passes through unchanged.
    if (windows_names)
        require(member_path_parts(joined(parts), true) == parts,
                "a cleaned Windows name stays as it is", name);
    check_plain_pieces_kept(name, windows_names);
    return 0;
}
