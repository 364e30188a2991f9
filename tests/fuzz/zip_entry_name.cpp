#include <cctype>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/downloader.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "platform/utf8_path.h"

// How the unpacking names an archive entry and where the entry lands. The input's first byte
// says whether the archive flags the name as UTF-8; the rest is the stored name.
namespace {

namespace fs = std::filesystem;
using zuvek::fuzz::is_within;
using zuvek::fuzz::require;

// An empty folder of our own without links, so that its real paths are its lexical ones.
class ExtractionFolder {
  public:
    ExtractionFolder() {
        auto pattern = (fs::temp_directory_path() / "zuvek-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "a temporary folder can be made");
        path_ = fs::canonical(pattern);
    }
    ~ExtractionFolder() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

const fs::path& extraction_folder() {
    static const ExtractionFolder folder;
    return folder.path();
}

std::string without_separators(std::string_view text) {
    std::string kept;
    for (const char c : text) {
        if (c != '/' && c != '\\')
            kept += c;
    }
    return kept;
}

bool is_ascii(std::string_view text) {
    for (const unsigned char c : text) {
        if (c >= 0x80)
            return false;
    }
    return true;
}

void check_name(std::string_view raw, bool flagged_utf8, const std::string& name) {
    require(name.find('\\') == std::string::npos, "no backslash is left", name);
    require(name.find("//") == std::string::npos, "no run of slashes is left", name);
    if (is_ascii(raw)) {
        require(without_separators(name) == without_separators(raw),
                "an ASCII name changes only in its separators", name);
    }
    if (!flagged_utf8 || zuvek::text::is_valid_utf8(raw))
        require(zuvek::text::is_valid_utf8(name), "the name is read as valid UTF-8", name);
}

bool has_dot_parts(const fs::path& path) {
    for (const auto& part : path) {
        if (part == "." || part == "..")
            return true;
    }
    return false;
}

bool has_overlong_part(const fs::path& path) {
    if (path.native().size() >= PATH_MAX)
        return true;
    for (const auto& part : path) {
        if (part.native().size() > NAME_MAX)
            return true;
    }
    return false;
}

// The folder holds no links, so the real path must agree with the lexical one.
void check_target(const std::string& name) {
    const auto& base = extraction_folder();
    const auto joined = base / zuvek::path_from_utf8(name);
    const auto lexical = joined.lexically_normal();
    const bool drive =
        name.size() >= 2 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':';
    std::optional<fs::path> target;
    try {
        target = zuvek::downloader::zip_entry_target(base, name);
    } catch (const fs::filesystem_error&) {
        require(has_overlong_part(joined), "only a name too long for the system fails", name);
        return;
    }
    require(target.has_value() == (!drive && is_within(base, lexical)),
            "exactly the names that stay inside the folder are accepted", name);
    if (!target)
        return;
    require(is_within(base, *target), "an accepted entry lands inside the folder", name);
    require(!has_dot_parts(*target), "an accepted target is resolved", name);
    require(*target / "" == lexical / "", "an accepted entry lands where its name says", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto [flagged_utf8, stored] = zuvek::fuzz::split_switch(zuvek::fuzz::as_text(data, size));
    const auto raw = zuvek::fuzz::up_to_nul(stored);
    const auto name = zuvek::downloader::zip_entry_name(raw, flagged_utf8);
    check_name(raw, flagged_utf8, name);
    check_target(name);
    return 0;
}
