#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Where the entries of a ZIP archive lie in its file, read from the central directory and the
// local headers. A ZIP reader trusts the offsets it is given, so entries that share bytes or
// reach past the data are only found by looking at all of them together.
namespace zuvek::zip_layout {

struct EntryExtent {
    std::string raw_name;  // the name bytes as the central directory stores them
    // The UTF-8 name of an Info-ZIP Unicode Path field written for the stored name (the field's
    // CRC is that of the stored bytes), which ZIP readers take in the stored name's place.
    std::optional<std::string> unicode_name;
    std::uint64_t begin;  // the entry's local header
    std::uint64_t end;    // one past its stored data
};

struct Layout {
    std::vector<EntryExtent> entries;  // in central-directory order
    std::uint64_t data_end;            // where the central directory begins
};

// Offsets count from `start` in the file, the archive's own beginning after a stub.
// Throws std::runtime_error when the central directory or a local header cannot be read.
Layout read_layout(const std::filesystem::path& archive, std::uint64_t start = 0);

// The length of what precedes an archive whose offsets count from its own beginning rather than
// the file's, as when a program stub was put before it without adjusting them: where the central
// directory lies less where it says it lies. 0 when the offsets fit the file or no directory is
// found.
std::uint64_t unaccounted_start(const std::filesystem::path& archive);

}  // namespace zuvek::zip_layout
