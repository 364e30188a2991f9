#include "support/zip_builder.h"

#include <gtest/gtest.h>
#include <zip.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/files.h"

namespace zuvek::test {
namespace {

// Clears bit 11 in every local and central header.
void clear_utf8_flags(const std::filesystem::path& archive) {
    auto bytes = read_file(archive);
    const std::vector<std::pair<std::string, std::size_t>> headers = {{"PK\x03\x04", 6},
                                                                      {"PK\x01\x02", 8}};
    for (const auto& [signature, flag_offset] : headers) {
        for (auto at = bytes.find(signature); at != std::string::npos;
             at = bytes.find(signature, at + 1)) {
            bytes[at + flag_offset + 1] = static_cast<char>(bytes[at + flag_offset + 1] & ~0x08);
        }
    }
    write_file(archive, bytes);
}

void add_entry(zip_t* zip, const ZipEntry& entry) {
    if (entry.name.ends_with('/')) {
        if (zip_dir_add(zip, entry.name.c_str(), ZIP_FL_ENC_GUESS) < 0) {
            throw std::runtime_error(entry.name + ": " + zip_strerror(zip));
        }
        return;
    }
    // libzip frees the copy with free() once the archive is written; it keeps no buffer for an
    // empty entry, so that one gets none. A source the archive did not take is ours to free.
    void* copy = nullptr;
    if (!entry.content.empty()) {
        copy = std::malloc(entry.content.size());
        std::memcpy(copy, entry.content.data(), entry.content.size());
    }
    auto* source = zip_source_buffer(zip, copy, entry.content.size(), 1);
    if (!source)
        throw std::runtime_error(entry.name + ": " + zip_strerror(zip));
    const auto index = zip_file_add(zip, entry.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        throw std::runtime_error(entry.name + ": " + zip_strerror(zip));
    }
    zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
    if (entry.unix_mode != 0 &&
        zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX, entry.unix_mode << 16) < 0)
        throw std::runtime_error(entry.name + ": " + zip_strerror(zip));
}

// Little-endian; more bytes than the value has are zeros.
void put(std::string& out, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i, value >>= 8)
        out.push_back(static_cast<char>(value & 0xff));
}

}  // namespace

RawEntry stored(const std::string& name, const std::string& content) {
    return {name, 0, content, crc_of(content), static_cast<std::uint32_t>(content.size())};
}

std::string raw_zip(const std::vector<RawEntry>& entries) {
    std::string archive;
    std::string directory;
    for (const auto& entry : entries) {
        const auto offset = archive.size();
        std::string common;
        put(common, 20, 2);  // version needed
        put(common, 0, 2);   // flags
        put(common, entry.method, 2);
        put(common, 0, 4);  // time and date
        put(common, entry.crc, 4);
        put(common, entry.raw.size(), 4);
        put(common, entry.size, 4);
        put(common, entry.name.size(), 2);
        put(common, entry.extra.size(), 2);
        archive += "PK\x03\x04" + common + entry.name + entry.extra + entry.raw;
        directory += "PK\x01\x02";
        put(directory, 20, 2);  // made by
        directory += common;
        put(directory, 0, 2 + 2 + 2 + 4);  // comment, disk, internal and external attributes
        put(directory, offset, 4);
        directory += entry.name + entry.extra;
    }
    const auto directory_offset = archive.size();
    archive += directory + "PK\x05\x06";
    put(archive, 0, 4);
    put(archive, entries.size(), 2);
    put(archive, entries.size(), 2);
    put(archive, directory.size(), 4);
    put(archive, directory_offset, 4);
    put(archive, 0, 2);
    return archive;
}

std::string unicode_path_field(std::uint32_t stored_name_crc, const std::string& utf8_name,
                               std::uint8_t version) {
    std::string field;
    put(field, 0x7075, 2);
    put(field, 1 + 4 + utf8_name.size(), 2);
    put(field, version, 1);
    put(field, stored_name_crc, 4);
    return field + utf8_name;
}

// libzip flags every non-ASCII UTF-8 name and refuses to store one as code page 437, so an
// archive without flags is written flagged and the flags are cleared afterwards. libzip writes
// no file for an archive without entries, so that one is written by hand.
void build_zip(const std::filesystem::path& archive, const std::vector<ZipEntry>& entries,
               NameFlag flag) {
    if (entries.empty()) {
        write_file(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
        return;
    }
    int error = 0;
    zip_t* zip = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip)
        throw std::runtime_error("cannot create " + archive.string());
    try {
        for (const auto& entry : entries)
            add_entry(zip, entry);
    } catch (...) {
        zip_discard(zip);
        throw;
    }
    if (zip_close(zip) != 0)
        throw std::runtime_error(zip_strerror(zip));
    if (flag == NameFlag::never)
        clear_utf8_flags(archive);
}

FolderContent folder_content(const std::filesystem::path& folder) {
    FolderContent files;
    for (const auto& item : std::filesystem::recursive_directory_iterator(folder)) {
        // "/" between parts on every system, as archives write them.
        const auto generic = item.path().lexically_relative(folder).generic_u8string();
        const std::string relative(generic.begin(), generic.end());
        files[item.is_directory() ? relative + "/" : relative] =
            item.is_directory() ? "" : read_file(item.path());
    }
    return files;
}

std::string deflated(const std::string& data, int level) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace zuvek::test
