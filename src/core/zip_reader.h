#pragma once

#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

#include "core/output_file.h"
#include "core/zip_entry_decoder.h"

// The one way into a ZIP archive: libzip for the central directory, names and zip64, the entry
// decoder for the entries it takes, libzip's own reading for the rest.
namespace zuvek {

// An entry that could not be opened or whose data is damaged. what() names the entry; reason()
// is the reader's own word for the fault.
class ZipEntryError : public std::runtime_error {
  public:
    enum class Stage { opening, reading };
    ZipEntryError(Stage stage, const std::string& name, std::string reason);
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

class ZipReader {
  public:
    // Entries from this size on are written on a thread of their own while they decode. Smaller
    // ones are written by the thread that decodes them: handing each over and waiting for the
    // writer at its end costs more than the overlap saves, most of all on a busy machine, where
    // the writer may wait for a core, and many small entries unpack side by side anyway.
    static constexpr std::uint64_t OVERLAPPED_WRITING_FROM = 16 * zip_decoding::CHUNK_SIZE;

    // Throws std::runtime_error with libzip's reason when `file` is no archive it can read.
    // An archive after a program stub whose offsets still count from the archive's own start is
    // opened from there, as other readers do.
    explicit ZipReader(const std::filesystem::path& file);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Another handle on the same archive, for a thread of its own.
    std::unique_ptr<ZipReader> reopen() const;

    zip_t* handle() const { return archive_; }
    std::uint64_t size() const;
    // Where the archive begins in its file: the length of a stub its offsets leave out, or 0.
    std::uint64_t start() const { return start_; }

    // The stored name in libzip's reading for `flags` (ZIP_FL_ENC_*). Throws on failure.
    std::string name(std::uint64_t index, zip_flags_t flags = 0) const;
    // Throws when the entry's size is unknown.
    std::uint64_t entry_size(std::uint64_t index) const;

    // Writes the entry's content to `out`, its length and CRC checked, never more than the
    // size it claims; `name` is the entry as failure texts call it. Throws ZipEntryError, and
    // what `out` throws.
    void write_entry(std::uint64_t index, const std::string& name, OutputFile& out,
                     zip_decoding::EntryDecoder& decoder) const;

    // A program packed on Unix keeps the execute bits it was stored with, for those who may
    // read it under the user's file mask; nothing else of the stored mode is taken over.
    void keep_execute_bits(std::uint64_t index, const std::filesystem::path& file) const;

  private:
    ZipReader(const std::filesystem::path& file, std::uint64_t start);
    void copy_with_libzip(std::uint64_t index, const std::string& name, std::uint64_t size,
                          OutputFile& out, std::span<char> buffer) const;
    void decode(std::uint64_t index, const zip_decoding::EntryFacts& entry, OutputFile& out,
                zip_decoding::EntryDecoder& decoder) const;

    std::filesystem::path file_;
    std::uint64_t start_ = 0;
    zip_t* archive_ = nullptr;
};

}  // namespace zuvek
