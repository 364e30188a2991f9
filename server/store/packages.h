#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// ZIP game packages: written for the demo catalogue, listed for the moderators' preview.
namespace zuvek::store {

struct PackageEntry {
    std::string name;  // path inside the archive, "/" separated; a trailing "/" makes a folder
    std::string content;
    bool executable = false;  // stored as Unix mode 0755 in the external attributes
};

void write_zip(const std::filesystem::path& file, const std::vector<PackageEntry>& entries);

struct ListedEntry {
    std::string name;
    std::uint64_t size = 0;
};

// The archive's entries in central-directory order, at most `limit`; nothing when the file is
// not a readable ZIP archive.
std::optional<std::vector<ListedEntry>> list_zip(const std::filesystem::path& file,
                                                 std::size_t limit);

}  // namespace zuvek::store
