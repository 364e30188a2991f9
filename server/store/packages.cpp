#include "store/packages.h"

#include <zip.h>

#include <memory>
#include <stdexcept>

namespace zuvek::store {
namespace {

[[noreturn]] void fail(zip_t* archive, const std::string& what) {
    std::string reason = archive ? zip_strerror(archive) : "";
    throw std::runtime_error(what + (reason.empty() ? "" : ": " + reason));
}

void add_entry(zip_t* archive, const PackageEntry& entry) {
    if (entry.name.ends_with('/')) {
        if (zip_dir_add(archive, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0)
            fail(archive, "cannot add folder " + entry.name);
        return;
    }
    zip_source_t* source =
        zip_source_buffer(archive, entry.content.data(), entry.content.size(), 0);
    if (!source)
        fail(archive, "cannot add " + entry.name);
    zip_int64_t index =
        zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        fail(archive, "cannot add " + entry.name);
    }
    const zip_uint32_t mode = entry.executable ? 0100755 : 0100644;
    if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0,
                                         ZIP_OPSYS_UNIX, mode << 16) < 0)
        fail(archive, "cannot set the mode of " + entry.name);
}

}  // namespace

void write_zip(const std::filesystem::path& file, const std::vector<PackageEntry>& entries) {
    int error = 0;
    zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        throw std::runtime_error("cannot create " + file.string());
    try {
        // The buffers must outlive zip_close, which is when libzip reads them.
        for (const auto& entry : entries)
            add_entry(archive, entry);
    } catch (...) {
        zip_discard(archive);
        throw;
    }
    if (zip_close(archive) < 0) {
        std::string reason = zip_strerror(archive);
        zip_discard(archive);
        throw std::runtime_error("cannot write " + file.string() + ": " + reason);
    }
}

std::optional<std::vector<ListedEntry>> list_zip(const std::filesystem::path& file,
                                                 std::size_t limit) {
    int error = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(file.c_str(), ZIP_RDONLY, &error), zip_discard);
    if (!archive)
        return std::nullopt;
    std::vector<ListedEntry> entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count && entries.size() < limit; ++i) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &stat) != 0)
            continue;
        entries.push_back({stat.name ? stat.name : "", stat.size});
    }
    return entries;
}

}  // namespace zuvek::store
