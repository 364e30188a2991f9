#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

// ZIP archives made by tests.
namespace zuvek::test {

struct ZipEntry {
    std::string name;  // stored as given; a trailing "/" makes a folder entry
    std::string content;
    unsigned unix_mode = 0;  // stored as made on Unix ("-rwxr-xr-x" is 0100755); 0: not stored
};

// Whether non-ASCII UTF-8 names carry the UTF-8 flag (general-purpose bit 11), as current
// archivers write them, or not, as older ones that know no flag do.
enum class NameFlag { set_for_utf8, never };

// Writes the entries uncompressed, in order. Throws std::runtime_error when libzip refuses.
void build_zip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries,
               NameFlag flag = NameFlag::set_for_utf8);

// An entry exactly as it lies in the archive: its raw bytes and what the headers claim.
struct RawEntry {
    std::string name;  // the stored bytes
    std::uint16_t method;
    std::string raw;
    std::uint32_t crc;
    std::uint32_t size;
    std::string extra = {};  // the extra fields of both headers
};

// A stored entry that is what it claims.
RawEntry stored(const std::string& name, const std::string& content);

// A ZIP archive whose local and central headers say what the entries claim, whatever their bytes
// hold, so that damage inside the data reaches the reader.
std::string raw_zip(const std::vector<RawEntry>& entries);

// An Info-ZIP Unicode Path extra field: `version`, the CRC-32 of the stored name it was written
// for, and the UTF-8 name.
std::string unicode_path_field(std::uint32_t stored_name_crc, const std::string& utf8_name,
                               std::uint8_t version = 1);

// A raw deflate stream of `data` at zlib's `level` (0 writes stored blocks), as ZIP entries
// hold it, and the CRC-32 the entry's headers carry.
std::string deflated(const std::string& data, int level = 6);
std::uint32_t crc_of(const std::string& data);

// Every file and folder below `folder`: relative UTF-8 path (folders end in "/") → content.
using FolderContent = std::map<std::string, std::string>;
FolderContent folder_content(const std::filesystem::path& folder);

}  // namespace zuvek::test
