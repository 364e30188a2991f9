#include "core/zip_layout.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <zlib.h>

namespace zuvek::zip_layout {
namespace {

constexpr std::string_view END_SIGNATURE = "PK\x05\x06";
constexpr std::string_view ZIP64_LOCATOR_SIGNATURE = "PK\x06\x07";
constexpr std::string_view ZIP64_END_SIGNATURE = "PK\x06\x06";
constexpr std::string_view CENTRAL_SIGNATURE = "PK\x01\x02";
constexpr std::string_view LOCAL_SIGNATURE = "PK\x03\x04";
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t CENTRAL_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::uint32_t IN_ZIP64_FIELD = 0xFFFFFFFF;
constexpr std::uint16_t ZIP64_FIELD_ID = 0x0001;
constexpr std::uint16_t UNICODE_PATH_FIELD_ID = 0x7075;
constexpr std::uint8_t UNICODE_PATH_VERSION = 1;

[[noreturn]] void unreadable(const std::string& what) {
    throw std::runtime_error("Не удалось прочитать оглавление архива: " + what);
}

std::uint64_t little_endian(std::string_view bytes, std::size_t at, std::size_t width) {
    if (at + width > bytes.size())
        unreadable("запись обрывается");
    std::uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

std::uint16_t u16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(little_endian(bytes, at, 2));
}
std::uint32_t u32(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint32_t>(little_endian(bytes, at, 4));
}
std::uint64_t u64(std::string_view bytes, std::size_t at) {
    return little_endian(bytes, at, 8);
}

// The archive's bytes, counted from `start` in its file.
class ArchiveFile {
  public:
    ArchiveFile(const std::filesystem::path& path, std::uint64_t start)
        : in_(path, std::ios::binary), start_(start) {
        if (!in_)
            unreadable("файл не открывается");
        in_.seekg(0, std::ios::end);
        const auto file_size = static_cast<std::uint64_t>(in_.tellg());
        if (start_ > file_size)
            unreadable("ссылка за конец файла");
        size_ = file_size - start_;
    }

    std::uint64_t size() const { return size_; }

    std::string read(std::uint64_t offset, std::uint64_t length) {
        if (offset > size_ || length > size_ - offset)
            unreadable("ссылка за конец файла");
        std::string bytes(static_cast<std::size_t>(length), '\0');
        in_.seekg(static_cast<std::streamoff>(start_ + offset));
        if (!in_.read(bytes.data(), static_cast<std::streamsize>(length)))
            unreadable("ошибка чтения");
        return bytes;
    }

  private:
    std::ifstream in_;
    std::uint64_t start_;
    std::uint64_t size_ = 0;
};

struct Directory {
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t entries;
};

// The end record is the last signature whose comment reaches exactly to the end of the file, or
// failing that the last signature at all, as archivers append nothing after the comment.
std::size_t find_end_record(std::string_view tail) {
    std::size_t fallback = std::string_view::npos;
    for (auto at = tail.rfind(END_SIGNATURE); at != std::string_view::npos;
         at = at == 0 ? std::string_view::npos : tail.rfind(END_SIGNATURE, at - 1)) {
        if (at + END_SIZE > tail.size())
            continue;
        if (at + END_SIZE + u16(tail, at + 20) == tail.size())
            return at;
        if (fallback == std::string_view::npos)
            fallback = at;
    }
    if (fallback == std::string_view::npos)
        unreadable("нет записи конца оглавления");
    return fallback;
}

struct EndRecord {
    std::string tail;
    std::uint64_t tail_offset;
    std::size_t end;  // in `tail`

    bool has_zip64_locator() const {
        return end >= ZIP64_LOCATOR_SIZE &&
               std::string_view(tail).substr(end - ZIP64_LOCATOR_SIZE, 4) ==
                   ZIP64_LOCATOR_SIGNATURE;
    }
};

EndRecord read_end_record(ArchiveFile& file) {
    const auto tail_size = std::min<std::uint64_t>(file.size(), END_SIZE + MAX_COMMENT);
    const auto tail_offset = file.size() - tail_size;
    auto tail = file.read(tail_offset, tail_size);
    const auto end = find_end_record(tail);
    return {std::move(tail), tail_offset, end};
}

Directory zip64_directory(std::string_view record) {
    if (record.substr(0, 4) != ZIP64_END_SIGNATURE)
        unreadable("нет записи конца оглавления ZIP64");
    return {u64(record, 48), u64(record, 40), u64(record, 32)};
}

Directory read_directory(ArchiveFile& file) {
    const auto end = read_end_record(file);
    if (end.has_zip64_locator()) {
        return zip64_directory(
            file.read(u64(end.tail, end.end - ZIP64_LOCATOR_SIZE + 8), ZIP64_END_SIZE));
    }
    return {u32(end.tail, end.end + 16), u32(end.tail, end.end + 12), u16(end.tail, end.end + 10)};
}

struct CentralRecord {
    std::string raw_name;
    std::optional<std::string> unicode_name;
    std::uint64_t compressed_size;
    std::uint64_t local_offset;
};

// The data of the first extra field with this id, as readers take the first one.
std::optional<std::string_view> extra_field(std::string_view extra, std::uint16_t wanted) {
    for (std::size_t at = 0; at + 4 <= extra.size();) {
        const auto id = u16(extra, at);
        const auto length = u16(extra, at + 2);
        const auto data = extra.substr(at + 4, length);
        at += 4 + length;
        if (id == wanted)
            return data;
    }
    return std::nullopt;
}

// Sizes and offsets too large for their 32-bit fields are in the ZIP64 extra field, in the order
// uncompressed size, compressed size, offset, each present only when its field is all ones.
void read_zip64_values(std::string_view extra, std::uint32_t uncompressed, CentralRecord& record) {
    const auto data = extra_field(extra, ZIP64_FIELD_ID);
    if (!data)
        return;
    std::size_t field = 0;
    if (uncompressed == IN_ZIP64_FIELD)
        field += 8;
    if (record.compressed_size == IN_ZIP64_FIELD)
        record.compressed_size = u64(*data, std::exchange(field, field + 8));
    if (record.local_offset == IN_ZIP64_FIELD)
        record.local_offset = u64(*data, field);
}

// Version 1 of the field: the CRC-32 of the stored name, then the name in UTF-8. A field whose
// CRC is another name's was left behind when the stored name changed, and is not read.
std::optional<std::string> unicode_path(std::string_view extra, std::string_view stored_name) {
    const auto data = extra_field(extra, UNICODE_PATH_FIELD_ID);
    if (!data || data->size() <= 5 || static_cast<std::uint8_t>((*data)[0]) != UNICODE_PATH_VERSION)
        return std::nullopt;
    const auto stored_crc =
        crc32_z(0, reinterpret_cast<const Bytef*>(stored_name.data()), stored_name.size());
    if (u32(*data, 1) != stored_crc)
        return std::nullopt;
    return std::string(data->substr(5));
}

std::vector<CentralRecord> read_central_records(ArchiveFile& file, const Directory& directory) {
    const auto bytes = file.read(directory.offset, directory.size);
    std::vector<CentralRecord> records;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < directory.entries; ++i) {
        if (std::string_view(bytes).substr(at, 4) != CENTRAL_SIGNATURE)
            unreadable("запись оглавления " + std::to_string(i + 1) + " повреждена");
        const auto uncompressed = u32(bytes, at + 24);
        const std::size_t name_length = u16(bytes, at + 28);
        const std::size_t extra_length = u16(bytes, at + 30);
        const std::size_t comment_length = u16(bytes, at + 32);
        if (at + CENTRAL_SIZE + name_length + extra_length > bytes.size())
            unreadable("запись оглавления " + std::to_string(i + 1) + " обрывается");
        const auto extra =
            std::string_view(bytes).substr(at + CENTRAL_SIZE + name_length, extra_length);
        CentralRecord record{bytes.substr(at + CENTRAL_SIZE, name_length), std::nullopt,
                             u32(bytes, at + 20), u32(bytes, at + 42)};
        record.unicode_name = unicode_path(extra, record.raw_name);
        read_zip64_values(extra, uncompressed, record);
        records.push_back(std::move(record));
        at += CENTRAL_SIZE + name_length + extra_length + comment_length;
    }
    return records;
}

}  // namespace

std::uint64_t unaccounted_start(const std::filesystem::path& archive) {
    try {
        ArchiveFile file(archive, 0);
        const auto end = read_end_record(file);
        // The directory ends where the record after it begins: the ZIP64 end record, which
        // directly precedes its locator, or the classic one.
        auto directory_end = end.tail_offset + end.end;
        Directory directory{};
        if (end.has_zip64_locator()) {
            if (directory_end < ZIP64_LOCATOR_SIZE + ZIP64_END_SIZE)
                return 0;
            directory_end -= ZIP64_LOCATOR_SIZE + ZIP64_END_SIZE;
            directory = zip64_directory(file.read(directory_end, ZIP64_END_SIZE));
        } else {
            directory = {u32(end.tail, end.end + 16), u32(end.tail, end.end + 12), 0};
        }
        if (directory.offset > directory_end || directory.size > directory_end - directory.offset)
            return 0;
        const auto start = directory_end - directory.size - directory.offset;
        if (start == 0 || file.read(start + directory.offset, 4) != CENTRAL_SIGNATURE)
            return 0;
        return start;
    } catch (const std::runtime_error&) {
        return 0;
    }
}

Layout read_layout(const std::filesystem::path& archive, std::uint64_t start) {
    ArchiveFile file(archive, start);
    const auto directory = read_directory(file);
    Layout layout{{}, directory.offset};
    for (auto& record : read_central_records(file, directory)) {
        const auto header = file.read(record.local_offset, LOCAL_SIZE);
        if (std::string_view(header).substr(0, 4) != LOCAL_SIGNATURE)
            unreadable("нет локального заголовка записи " + record.raw_name);
        const std::uint64_t data_begin =
            record.local_offset + LOCAL_SIZE + u16(header, 26) + u16(header, 28);
        const auto end =
            record.compressed_size > std::numeric_limits<std::uint64_t>::max() - data_begin
                ? std::numeric_limits<std::uint64_t>::max()
                : data_begin + record.compressed_size;
        layout.entries.push_back(
            {std::move(record.raw_name), std::move(record.unicode_name), record.local_offset, end});
    }
    return layout;
}

}  // namespace zuvek::zip_layout
