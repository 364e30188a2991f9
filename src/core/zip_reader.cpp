#include "core/zip_reader.h"

#include "core/overlapped_writer.h"
#include "core/zip_layout.h"
#include "platform/utf8_path.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
namespace zd = zip_decoding;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

std::string error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

zip_t* open_from(const fs::path& file, std::uint64_t start, int& code) {
    if (start == 0)
        return zip_open(utf8_path(file).c_str(), ZIP_RDONLY, &code);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_file_create(utf8_path(file).c_str(), start, -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (source && !archive)
        zip_source_free(source);
    code = zip_error_code_zip(&error);
    zip_error_fini(&error);
    return archive;
}

std::string entry_error_text(ZipEntryError::Stage stage, const std::string& name,
                             const std::string& reason) {
    if (stage == ZipEntryError::Stage::opening)
        return "Не удалось открыть файл в архиве " + name + ": " + reason;
    return zd::damaged_entry_text(name, reason);
}

}  // namespace

ZipEntryError::ZipEntryError(Stage stage, const std::string& name, std::string reason)
    : std::runtime_error(entry_error_text(stage, name, reason)), reason_(std::move(reason)) {}

ZipReader::ZipReader(const fs::path& file) : file_(file) {
    int code = 0;
    archive_ = open_from(file, 0, code);
    if (!archive_ && code == ZIP_ER_NOZIP) {
        if (const auto start = zip_layout::unaccounted_start(file)) {
            int ignored = 0;
            archive_ = open_from(file, start, ignored);
            start_ = archive_ ? start : 0;
        }
    }
    if (!archive_)
        throw std::runtime_error(error_text(code));
}

ZipReader::ZipReader(const fs::path& file, std::uint64_t start) : file_(file), start_(start) {
    int code = 0;
    archive_ = open_from(file, start, code);
    if (!archive_)
        throw std::runtime_error(error_text(code));
}

ZipReader::~ZipReader() {
    zip_discard(archive_);
}

std::unique_ptr<ZipReader> ZipReader::reopen() const {
    return std::unique_ptr<ZipReader>(new ZipReader(file_, start_));
}

std::uint64_t ZipReader::size() const {
    return static_cast<std::uint64_t>(zip_get_num_entries(archive_, 0));
}

std::string ZipReader::name(std::uint64_t index, zip_flags_t flags) const {
    const char* name = zip_get_name(archive_, index, flags);
    if (!name)
        throw std::runtime_error(std::string("Не удалось прочитать имя в архиве: ") +
                                 zip_strerror(archive_));
    return name;
}

std::uint64_t ZipReader::entry_size(std::uint64_t index) const {
    zip_stat_t stat;
    if (zip_stat_index(archive_, index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
        throw std::runtime_error(std::string("Не удалось прочитать размер в архиве: ") +
                                 zip_strerror(archive_));
    return stat.size;
}

void ZipReader::write_entry(std::uint64_t index, const std::string& name, OutputFile& out,
                            zd::EntryDecoder& decoder) const {
    zip_stat_t stat;
    if (zip_stat_index(archive_, index, 0, &stat) != 0)
        throw ZipEntryError(ZipEntryError::Stage::opening, name, zip_strerror(archive_));
    if (const auto entry = zd::decodable_entry(stat, name))
        decode(index, *entry, out, decoder);
    else
        copy_with_libzip(index, name, stat.valid & ZIP_STAT_SIZE ? stat.size : UINT64_MAX, out,
                         decoder.buffer());
}

void ZipReader::decode(std::uint64_t index, const zd::EntryFacts& entry, OutputFile& out,
                       zd::EntryDecoder& decoder) const {
    const Entry raw(zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED));
    if (!raw)
        throw ZipEntryError(ZipEntryError::Stage::opening, entry.name, zip_strerror(archive_));
    const auto read = [&](std::span<char> buffer) {
        const auto got = zip_fread(raw.get(), buffer.data(), buffer.size());
        if (got < 0) {
            throw ZipEntryError(ZipEntryError::Stage::reading, entry.name,
                                zip_file_strerror(raw.get()));
        }
        return static_cast<std::size_t>(got);
    };
    try {
        if (entry.size < OVERLAPPED_WRITING_FROM) {
            decoder.decode(entry, read, [&](std::string_view bytes) { out.write(bytes); });
            return;
        }
        // The next chunk decodes while the previous one is written.
        OverlappedWriter writer(out, zd::KEPT_WRITES);
        decoder.decode(entry, read, [&](std::string_view bytes) { writer.write(bytes); });
        writer.finish();
    } catch (const zd::DamagedEntry& e) {
        throw ZipEntryError(ZipEntryError::Stage::reading, entry.name, e.reason());
    }
}

// libzip checks the CRC itself at the end of the entry.
void ZipReader::copy_with_libzip(std::uint64_t index, const std::string& name, std::uint64_t size,
                                 OutputFile& out, std::span<char> buffer) const {
    const Entry entry(zip_fopen_index(archive_, index, 0));
    if (!entry)
        throw ZipEntryError(ZipEntryError::Stage::opening, name, zip_strerror(archive_));
    std::uint64_t written = 0;
    for (;;) {
        const auto read = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (read < 0) {
            throw ZipEntryError(ZipEntryError::Stage::reading, name,
                                zip_file_strerror(entry.get()));
        }
        if (read == 0)
            return;
        written += static_cast<std::uint64_t>(read);
        if (written > size)
            throw ZipEntryError(ZipEntryError::Stage::reading, name, "данных больше, чем заявлено");
        out.write(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
    }
}

void ZipReader::keep_execute_bits(std::uint64_t index, const fs::path& file) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive_, index, 0, &system, &attributes) != 0 ||
        system != ZIP_OPSYS_UNIX)
        return;
    using fs::perms;
    const auto stored = static_cast<perms>((attributes >> 16) & 0111);
    const auto current = fs::status(file).permissions();
    auto added = perms::none;
    for (const auto& [read, execute] : {std::pair{perms::owner_read, perms::owner_exec},
                                        std::pair{perms::group_read, perms::group_exec},
                                        std::pair{perms::others_read, perms::others_exec}}) {
        if ((current & read) != perms::none)
            added |= stored & execute;
    }
    if (added != perms::none)
        fs::permissions(file, added, fs::perm_options::add);
}

}  // namespace zuvek
