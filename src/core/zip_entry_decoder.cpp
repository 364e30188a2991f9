#include "core/zip_entry_decoder.h"

#include <algorithm>
#include <array>
#include <vector>

#if ZUVEK_WITH_ISAL
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>
#else
#include <zlib.h>
#endif

#if ZUVEK_WITH_LZMA
#include <lzma.h>
#endif

namespace zuvek::zip_decoding {
namespace {

// The reasons libzip gives for the same faults, so that a damaged entry reads alike whichever
// path decoded it. libzip's inflate takes data that ends early for a CRC mismatch.
constexpr const char* DEFLATE_INVALID = "Zlib error: data error";
constexpr const char* DATA_INVALID = "Compressed data invalid";
constexpr const char* ENDS_EARLY = "CRC error";
constexpr const char* CRC_MISMATCH = "CRC error";
constexpr const char* SIZE_MISMATCH = "Zip archive inconsistent";
constexpr const char* NOT_SUPPORTED = "Compression method not supported";
constexpr const char* NO_MEMORY = "Malloc failure";

std::uint32_t crc32_update(std::uint32_t crc, std::string_view bytes) {
#if ZUVEK_WITH_ISAL
    return crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
#else
    return static_cast<std::uint32_t>(
        crc32_z(crc, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
#endif
}

// The buffers an entry decodes into, in turn. Each is made when first reached, so that a
// decoder that only ever sees small entries keeps one.
class OutputRing {
  public:
    std::span<char> current() {
        auto& buffer = buffers_[next_];
        if (!buffer)
            buffer = std::make_unique_for_overwrite<char[]>(CHUNK_SIZE);
        return {buffer.get(), CHUNK_SIZE};
    }
    void advance() { next_ = (next_ + 1) % buffers_.size(); }
    void restart() { next_ = 0; }

  private:
    std::array<std::unique_ptr<char[]>, KEPT_WRITES + 1> buffers_;
    std::size_t next_ = 0;
};

// Counts and checks what one entry produced, and passes it on. The decoders decode into
// space() and hand over what they put there.
class Output {
  public:
    Output(const EntryFacts& entry, const Sink& write, OutputRing& ring)
        : entry_(entry), write_(write), ring_(ring) {
        ring_.restart();
    }

    std::span<char> space() { return ring_.current(); }

    // The first `size` bytes of space() are decoded content.
    void put(std::size_t size) {
        if (size == 0)
            return;
        // A 64-bit count of our own: the inflater's counters are 32-bit.
        if (size > entry_.size - written_)
            throw DamagedEntry(entry_.name, SIZE_MISMATCH);
        const std::string_view bytes(ring_.current().data(), size);
        written_ += size;
        crc_ = crc32_update(crc_, bytes);
        // The next bytes go into another buffer while the sink may still hold these.
        ring_.advance();
        write_(bytes);
    }

    void finish() const {
        if (written_ != entry_.size)
            throw DamagedEntry(entry_.name, SIZE_MISMATCH);
        if (crc_ != entry_.crc)
            throw DamagedEntry(entry_.name, CRC_MISMATCH);
    }

  private:
    const EntryFacts& entry_;
    const Sink& write_;
    OutputRing& ring_;
    std::uint64_t written_ = 0;
    std::uint32_t crc_ = 0;
};

}  // namespace

bool decodes(std::uint16_t method) {
    switch (method) {
        case METHOD_STORE:
            return true;
        case METHOD_DEFLATE:
            return ZUVEK_WITH_ISAL;
        case METHOD_LZMA:
            return ZUVEK_WITH_LZMA;
        default:
            return false;
    }
}

std::optional<EntryFacts> decodable_entry(const zip_stat_t& stat, std::string name) {
    constexpr zip_uint64_t NEEDED = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                    ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    if ((stat.valid & NEEDED) != NEEDED || stat.encryption_method != ZIP_EM_NONE ||
        !decodes(stat.comp_method))
        return std::nullopt;
    return EntryFacts{std::move(name), stat.comp_method, stat.comp_size, stat.size, stat.crc};
}

std::string damaged_entry_text(const std::string& name, const std::string& reason) {
    return "Повреждённый файл в архиве " + name + ": " + reason;
}

DamagedEntry::DamagedEntry(const std::string& name, std::string reason)
    : std::runtime_error(damaged_entry_text(name, reason)), reason_(std::move(reason)) {}

struct EntryDecoder::State {
    std::vector<char> in = std::vector<char>(CHUNK_SIZE);
    OutputRing out;
#if ZUVEK_WITH_ISAL
    inflate_state inflater{};
#endif
#if ZUVEK_WITH_LZMA
    lzma_stream lzma = LZMA_STREAM_INIT;
    ~State() {
        lzma_end(&lzma);
    }
#endif

    static void copy(const RawReader& read, Output& output) {
        while (const auto got = read(output.space()))
            output.put(got);
    }

#if ZUVEK_WITH_ISAL
    void inflate(const EntryFacts& entry, const RawReader& read, Output& output) {
        isal_inflate_init(&inflater);
        inflater.crc_flag = ISAL_DEFLATE;
        inflater.hist_bits = 0;  // the full 32 KiB window
        bool input_ended = false;
        while (inflater.block_state != ISAL_BLOCK_FINISH) {
            if (inflater.avail_in == 0 && !input_ended) {
                const auto got = read(in);
                input_ended = got == 0;
                inflater.next_in = reinterpret_cast<std::uint8_t*>(in.data());
                inflater.avail_in = static_cast<std::uint32_t>(got);
            }
            const auto out = output.space();
            inflater.next_out = reinterpret_cast<std::uint8_t*>(out.data());
            inflater.avail_out = static_cast<std::uint32_t>(out.size());
            if (isal_inflate(&inflater) < 0)
                throw DamagedEntry(entry.name, DEFLATE_INVALID);
            const auto produced = out.size() - inflater.avail_out;
            if (produced == 0 && inflater.avail_in == 0 && input_ended &&
                inflater.block_state != ISAL_BLOCK_FINISH)
                throw DamagedEntry(entry.name, ENDS_EARLY);
            output.put(produced);
        }
    }
#endif

#if ZUVEK_WITH_LZMA
    // Reads an LZMA entry's raw bytes so that a read never ends within the last few bytes of the
    // entry: liblzma 5.4 fails a valid stream when its input runs out inside an end marker that
    // follows the last byte of a known size and the rest arrives with the next call.
    struct LzmaInput {
        static constexpr std::size_t TAIL = 64;  // more than an end marker and the coder's flush

        const EntryFacts& entry;
        const RawReader& read;
        std::vector<char>& in;
        std::uint64_t raw_read = 0;

        // Fills `in` from its start with at least `wanted` bytes, fewer only at the entry's
        // end; returns how many it holds.
        std::size_t fill(std::size_t wanted) {
            std::size_t held = 0;
            while (held < wanted || tail_left()) {
                // The first reads leave room for topping up a tail.
                const auto room = held < wanted ? in.size() - TAIL - held : in.size() - held;
                const auto got = read(std::span(in).subspan(held, room));
                if (got == 0)
                    break;
                held += got;
                raw_read += got;
            }
            return held;
        }

        // Whether the entry's unread rest is a short tail that must come with this read.
        bool tail_left() const {
            return raw_read < entry.compressed_size && entry.compressed_size - raw_read < TAIL;
        }
    };

    // The ZIP form of LZMA: two bytes of the writer's LZMA version, the length of the properties
    // (two bytes, little-endian, always 5), the properties (lc/lp/pb in one byte, then the
    // dictionary size), then a raw LZMA1 stream. General-purpose bit 1 says whether the stream
    // ends in an end marker; with the size known the decoder accepts the marker exactly there
    // and nowhere else, which serves either value of the bit.
    void unlzma(const EntryFacts& entry, const RawReader& read, Output& output) {
        constexpr std::size_t HEADER_SIZE = 4;
        constexpr std::size_t PROPERTIES_SIZE = 5;
        LzmaInput input{entry, read, in};
        const auto held = input.fill(HEADER_SIZE + PROPERTIES_SIZE);
        if (held < HEADER_SIZE + PROPERTIES_SIZE)
            throw DamagedEntry(entry.name, ENDS_EARLY);
        const auto byte = [&](std::size_t at) { return static_cast<std::uint8_t>(in[at]); };
        if ((byte(2) | byte(3) << 8) != PROPERTIES_SIZE)
            throw DamagedEntry(entry.name, DATA_INVALID);
        start_lzma(
            entry, byte(4),
            byte(5) | byte(6) << 8 | byte(7) << 16 | static_cast<std::uint32_t>(byte(8)) << 24);
        lzma.next_in =
            reinterpret_cast<const std::uint8_t*>(in.data()) + HEADER_SIZE + PROPERTIES_SIZE;
        lzma.avail_in = held - HEADER_SIZE - PROPERTIES_SIZE;
        bool input_ended = false;
        for (;;) {
            if (lzma.avail_in == 0 && !input_ended) {
                const auto got = input.fill(1);
                input_ended = got == 0;
                lzma.next_in = reinterpret_cast<const std::uint8_t*>(in.data());
                lzma.avail_in = got;
            }
            const auto out = output.space();
            lzma.next_out = reinterpret_cast<std::uint8_t*>(out.data());
            lzma.avail_out = out.size();
            const auto result = lzma_code(&lzma, input_ended ? LZMA_FINISH : LZMA_RUN);
            const auto produced = out.size() - lzma.avail_out;
            output.put(produced);
            if (result == LZMA_STREAM_END)
                return;
            if (result == LZMA_BUF_ERROR ||
                (result == LZMA_OK && produced == 0 && lzma.avail_in == 0 && input_ended))
                throw DamagedEntry(entry.name, ENDS_EARLY);
            if (result != LZMA_OK)
                throw DamagedEntry(entry.name, result == LZMA_MEM_ERROR ? NO_MEMORY : DATA_INVALID);
        }
    }

    void start_lzma(const EntryFacts& entry, std::uint8_t lc_lp_pb, std::uint32_t dictionary) {
        constexpr unsigned LC_LP_PB_LIMIT = 9 * 5 * 5;
        if (lc_lp_pb >= LC_LP_PB_LIMIT)
            throw DamagedEntry(entry.name, DATA_INVALID);
        lzma_options_lzma options{};
        options.lc = lc_lp_pb % 9;
        options.lp = lc_lp_pb / 9 % 5;
        options.pb = lc_lp_pb / 45;
        // A window larger than the entry is never looked back into; capping it keeps a header
        // that claims 4 GiB from costing 4 GiB.
        options.dict_size = static_cast<std::uint32_t>(
            std::clamp<std::uint64_t>(dictionary, LZMA_DICT_SIZE_MIN,
                                      std::max<std::uint64_t>(entry.size, LZMA_DICT_SIZE_MIN)));
        options.ext_flags = LZMA_LZMA1EXT_ALLOW_EOPM;
        lzma_set_ext_size(options, entry.size);
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options},
                                       {LZMA_VLI_UNKNOWN, nullptr}};
        const auto result = lzma_raw_decoder(&lzma, filters);
        if (result != LZMA_OK)
            throw DamagedEntry(entry.name,
                               result == LZMA_OPTIONS_ERROR ? NOT_SUPPORTED : NO_MEMORY);
    }
#endif
};

EntryDecoder::EntryDecoder() : state_(std::make_unique<State>()) {}

EntryDecoder::~EntryDecoder() = default;

std::span<char> EntryDecoder::buffer() {
    return state_->in;
}

void EntryDecoder::decode(const EntryFacts& entry, const RawReader& read, const Sink& write) {
    if (!decodes(entry.method))
        throw std::invalid_argument("ZIP method " + std::to_string(entry.method) +
                                    " is not decoded here");
    Output output(entry, write, state_->out);
    switch (entry.method) {
#if ZUVEK_WITH_ISAL
        case METHOD_DEFLATE:
            state_->inflate(entry, read, output);
            break;
#endif
#if ZUVEK_WITH_LZMA
        case METHOD_LZMA:
            state_->unlzma(entry, read, output);
            break;
#endif
        default:
            state_->copy(read, output);
    }
    output.finish();
}

}  // namespace zuvek::zip_decoding
