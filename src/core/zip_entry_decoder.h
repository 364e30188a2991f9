#pragma once

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

// Decodes the raw bytes of one ZIP entry (as libzip hands them out with ZIP_FL_COMPRESSED) and
// checks them against the central directory's size and CRC-32. Deflate goes through ISA-L,
// which inflates about three times as fast as zlib; LZMA, which libzip cannot read here, goes
// through liblzma. Every other entry stays on libzip's own path.
namespace zuvek::zip_decoding {

// The compression method numbers of the ZIP format.
inline constexpr std::uint16_t METHOD_STORE = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint16_t METHOD_LZMA = 14;

// Whether this build decodes entries of `method`: stored always, deflate with ISA-L, LZMA with
// liblzma.
bool decodes(std::uint16_t method);

// What the central directory says about an entry; `name` is only used in failure texts.
struct EntryFacts {
    std::string name;
    std::uint16_t method = METHOD_STORE;
    std::uint64_t compressed_size = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
};

// The facts of an entry this module can decode: unencrypted, of a method it decodes, with its
// sizes and CRC known; nothing for every other entry, which libzip then reads itself.
std::optional<EntryFacts> decodable_entry(const zip_stat_t& stat, std::string name);

// "Повреждённый файл в архиве {name}: {reason}", the text of an entry whose data is damaged.
std::string damaged_entry_text(const std::string& name, const std::string& reason);

// An entry whose data does not decode or does not match its size or CRC.
class DamagedEntry : public std::runtime_error {
  public:
    DamagedEntry(const std::string& name, std::string reason);
    // The fault alone, without the entry's name.
    const std::string& reason() const { return reason_; }

  private:
    std::string reason_;
};

// The most a single write hands over: large enough that the per-call overhead of the reader,
// the inflater and the sink vanishes.
inline constexpr std::size_t CHUNK_SIZE = 1 << 19;

// How many of its latest writes a sink may still be holding on to when it returns: the decoder
// decodes into a ring of one buffer more than that, so the bytes of one write stay unchanged
// until KEPT_WRITES more have been handed over or the next entry's decoding begins. A sink that
// writes on a thread of its own thus needs no copy, and the 4 MiB between the two carry the
// decoding over the writer's short stalls (the page cache holding back a fast writer, a busy
// machine), which two buffers' worth do not.
inline constexpr std::size_t KEPT_WRITES = 7;

// Fills `buffer` with the entry's next raw bytes and returns how many it gave; 0 at the end of
// the entry. Throws on a read failure.
using RawReader = std::function<std::size_t(std::span<char> buffer)>;
// Takes the next decoded bytes (see KEPT_WRITES); throws to stop the decoding.
using Sink = std::function<void(std::string_view bytes)>;

// One per thread that writes entries: its buffers and inflate state are made once and reused
// for every entry it decodes.
class EntryDecoder {
  public:
    EntryDecoder();
    ~EntryDecoder();
    EntryDecoder(const EntryDecoder&) = delete;
    EntryDecoder& operator=(const EntryDecoder&) = delete;

    // Reads the raw bytes of `entry` through `read`, hands its content to `write` as it is
    // decoded, and throws DamagedEntry when the data is invalid, ends early, or its length or
    // CRC differs from `entry`'s. Never writes more than `entry.size` bytes. The entry's method
    // must be one that decodes() accepts (std::invalid_argument otherwise).
    void decode(const EntryFacts& entry, const RawReader& read, const Sink& write);

    // The thread's copy buffer, for entries that another reader decodes.
    std::span<char> buffer();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace zuvek::zip_decoding
