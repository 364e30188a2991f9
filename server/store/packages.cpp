#include "store/packages.h"

#include <zip.h>

#include <algorithm>
#include <fstream>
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

// The central directory is read entry by entry from where the end records say it starts, and
// only as far as the listing goes: libzip reads all of it into memory first, a million entries
// and more for an archive made to that end.
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndRecordBytes = 22;
constexpr std::size_t kLocatorBytes = 20;
constexpr std::size_t kEntryBytes = 46;
constexpr std::uint16_t kZip64Extra = 0x0001;

std::uint64_t little_endian(const unsigned char* bytes, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i)
        value = (value << 8) | bytes[i];
    return value;
}

bool read_at(std::ifstream& in, std::uint64_t offset, unsigned char* out, std::size_t count) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(in.gcount()) == count;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t entries = 0;
};

// Where the central directory starts and how many entries it has, from the end record (and
// its ZIP64 form when the numbers do not fit).
std::optional<Directory> central_directory(std::ifstream& in) {
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    if (!in || size < kEndRecordBytes)
        return std::nullopt;
    const std::uint64_t tail_size = std::min<std::uint64_t>(size, kEndRecordBytes + 0xffff);
    std::vector<unsigned char> tail(tail_size);
    if (!read_at(in, size - tail_size, tail.data(), tail.size()))
        return std::nullopt;
    for (std::uint64_t at = tail_size - kEndRecordBytes + 1; at-- > 0;) {
        const unsigned char* end = tail.data() + at;
        if (little_endian(end, 4) != kEndSignature)
            continue;
        const std::uint64_t end_offset = size - tail_size + at;
        Directory directory{little_endian(end + 16, 4), little_endian(end + 10, 2)};
        const std::uint64_t directory_size = little_endian(end + 12, 4);
        unsigned char locator[kLocatorBytes];
        unsigned char zip64[56];
        if (end_offset >= kLocatorBytes &&
            read_at(in, end_offset - kLocatorBytes, locator, sizeof locator) &&
            little_endian(locator, 4) == kZip64LocatorSignature &&
            read_at(in, little_endian(locator + 8, 8), zip64, sizeof zip64) &&
            little_endian(zip64, 4) == kZip64EndSignature)
            return Directory{little_endian(zip64 + 48, 8), little_endian(zip64 + 32, 8)};
        // An archive behind a program stub whose offsets count from the archive's own start.
        unsigned char signature[4];
        if (end_offset >= directory_size && (!read_at(in, directory.offset, signature, 4) ||
                                             little_endian(signature, 4) != kEntrySignature))
            directory.offset = end_offset - directory_size;
        return directory;
    }
    return std::nullopt;
}

// The next central directory entry, nothing when the bytes there are none.
std::optional<ListedEntry> next_entry(std::ifstream& in) {
    unsigned char fixed[kEntryBytes];
    in.read(reinterpret_cast<char*>(fixed), sizeof fixed);
    if (in.gcount() != static_cast<std::streamsize>(sizeof fixed) ||
        little_endian(fixed, 4) != kEntrySignature)
        return std::nullopt;
    const auto name_length = little_endian(fixed + 28, 2);
    const auto extra_length = little_endian(fixed + 30, 2);
    const auto comment_length = little_endian(fixed + 32, 2);
    ListedEntry entry;
    entry.size = little_endian(fixed + 24, 4);
    entry.name.resize(name_length);
    in.read(entry.name.data(), static_cast<std::streamsize>(name_length));
    std::vector<unsigned char> extra(extra_length);
    in.read(reinterpret_cast<char*>(extra.data()), static_cast<std::streamsize>(extra_length));
    in.ignore(static_cast<std::streamsize>(comment_length));
    if (!in)
        return std::nullopt;
    // The ZIP64 field holds the real size when the fixed one says it does not fit.
    for (std::size_t at = 0; entry.size == 0xffffffff && at + 4 <= extra.size();) {
        const auto id = little_endian(extra.data() + at, 2);
        const auto length = little_endian(extra.data() + at + 2, 2);
        if (id == kZip64Extra && length >= 8 && at + 4 + 8 <= extra.size())
            entry.size = little_endian(extra.data() + at + 4, 8);
        at += 4 + length;
    }
    return entry;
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
    std::ifstream in(file, std::ios::binary);
    const auto directory = central_directory(in);
    if (!directory)
        return std::nullopt;
    in.clear();
    in.seekg(static_cast<std::streamoff>(directory->offset));
    std::vector<ListedEntry> entries;
    for (std::uint64_t i = 0; i < directory->entries && entries.size() < limit; ++i) {
        auto entry = next_entry(in);
        if (!entry)
            return entries.empty() ? std::nullopt : std::optional(entries);
        entries.push_back(std::move(*entry));
    }
    return entries;
}

}  // namespace zuvek::store
