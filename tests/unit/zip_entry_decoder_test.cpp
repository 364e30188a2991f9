#include <gtest/gtest.h>

#if ZUVEK_WITH_LZMA
#include <lzma.h>
#endif

#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "core/zip_entry_decoder.h"
#include "support/https_server.h"
#include "support/zip_builder.h"

namespace {

namespace zd = zuvek::zip_decoding;
using zuvek::test::crc_of;
using zuvek::test::deflated;

constexpr std::size_t MiB = 1 << 20;

// Text-like runs, random runs and zeros, so that compressed streams hold both stored and coded
// deflate blocks.
std::string sample(std::size_t size, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::string data;
    data.reserve(size);
    while (data.size() < size) {
        const auto run = std::min<std::size_t>(size - data.size(), 1 + random() % 70000);
        switch (random() % 3) {
            case 0:
                for (std::size_t i = 0; i < run; ++i)
                    data.push_back(static_cast<char>(random()));
                break;
            case 1:
                for (std::size_t i = 0; i < run; ++i)
                    data.push_back("level player shader\n"[random() % 20]);
                break;
            default:
                data.append(run, '\0');
        }
    }
    return data;
}

#if ZUVEK_WITH_LZMA
// An LZMA entry's raw bytes as ZIP stores them: version, properties length, properties, then
// the raw LZMA1 stream, with or without the end marker.
std::string lzma_entry(const std::string& data, bool end_marker) {
    lzma_options_lzma options;
    EXPECT_FALSE(lzma_lzma_preset(&options, 1));
    options.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_filter props_filter = {LZMA_FILTER_LZMA1, &options};
    std::string header = {'\x10', '\x02', '\x05', '\x00', 0, 0, 0, 0, 0};
    EXPECT_EQ(lzma_properties_encode(&props_filter, reinterpret_cast<uint8_t*>(&header[4])),
              LZMA_OK);
    std::string stream(data.size() + data.size() / 2 + 1024, '\0');
    std::size_t written = 0;
    EXPECT_EQ(lzma_raw_buffer_encode(
                  filters, nullptr, reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                  reinterpret_cast<uint8_t*>(stream.data()), &written, stream.size()),
              LZMA_OK);
    stream.resize(written);
    return header + stream;
}
#endif

// Hands out `raw` in pieces of at most `piece` bytes, as a reader of an archive may.
zd::RawReader reader_of(const std::string& raw, std::size_t piece = SIZE_MAX) {
    return [&raw, piece, at = std::size_t{0}](std::span<char> buffer) mutable {
        const auto n = std::min({buffer.size(), piece, raw.size() - at});
        std::memcpy(buffer.data(), raw.data() + at, n);
        at += n;
        return n;
    };
}

struct Encoded {
    std::uint16_t method;
    std::string raw;
};

std::vector<Encoded> encodings(const std::string& data) {
    std::vector<Encoded> all = {{zd::METHOD_STORE, data},
                                {zd::METHOD_DEFLATE, deflated(data)},
                                {zd::METHOD_DEFLATE, deflated(data, 0)}};
#if ZUVEK_WITH_LZMA
    all.push_back({zd::METHOD_LZMA, lzma_entry(data, true)});
    all.push_back({zd::METHOD_LZMA, lzma_entry(data, false)});
#endif
    return all;
}

zd::EntryFacts facts(const std::string& name, const Encoded& encoded, const std::string& data) {
    return {name, encoded.method, encoded.raw.size(), data.size(), crc_of(data)};
}

TEST(ZipEntryDecoder, TakesStoreAlwaysDeflateWithIsalAndLzmaWithLiblzma) {
    EXPECT_TRUE(zd::decodes(zd::METHOD_STORE));
    EXPECT_EQ(zd::decodes(zd::METHOD_DEFLATE), bool(ZUVEK_WITH_ISAL));
    EXPECT_EQ(zd::decodes(zd::METHOD_LZMA), bool(ZUVEK_WITH_LZMA));
    for (const std::uint16_t other : {ZIP_CM_DEFLATE64, ZIP_CM_BZIP2, ZIP_CM_XZ, 93, ZIP_CM_LZMA2})
        EXPECT_FALSE(zd::decodes(other)) << other;
}

TEST(ZipEntryDecoder, LeavesEntriesItCannotDecodeToLibzip) {
    zip_stat_t deflated_entry;
    zip_stat_init(&deflated_entry);
    deflated_entry.valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                           ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
    deflated_entry.comp_method = ZIP_CM_DEFLATE;
    deflated_entry.encryption_method = ZIP_EM_NONE;
    deflated_entry.size = 10;
    deflated_entry.comp_size = 7;
    deflated_entry.crc = 0x1234;
    struct Case {
        std::string label;
        std::function<void(zip_stat_t&)> change;
        bool decodable;
    };
    const std::vector<Case> cases = {
        {"deflate", [](zip_stat_t&) {}, bool(ZUVEK_WITH_ISAL)},
        {"stored", [](zip_stat_t& s) { s.comp_method = ZIP_CM_STORE; }, true},
        {"lzma", [](zip_stat_t& s) { s.comp_method = ZIP_CM_LZMA; }, bool(ZUVEK_WITH_LZMA)},
        {"bzip2", [](zip_stat_t& s) { s.comp_method = ZIP_CM_BZIP2; }, false},
        {"deflate64", [](zip_stat_t& s) { s.comp_method = ZIP_CM_DEFLATE64; }, false},
        {"traditional encryption", [](zip_stat_t& s) { s.encryption_method = ZIP_EM_TRAD_PKWARE; },
         false},
        {"stored AES",
         [](zip_stat_t& s) {
             s.comp_method = ZIP_CM_STORE;
             s.encryption_method = ZIP_EM_AES_256;
         },
         false},
        {"no CRC", [](zip_stat_t& s) { s.valid &= ~ZIP_STAT_CRC; }, false},
        {"no size", [](zip_stat_t& s) { s.valid &= ~ZIP_STAT_SIZE; }, false},
        {"no encryption method", [](zip_stat_t& s) { s.valid &= ~ZIP_STAT_ENCRYPTION_METHOD; },
         false},
    };
    for (const auto& c : cases) {
        auto stat = deflated_entry;
        c.change(stat);
        const auto entry = zd::decodable_entry(stat, "game.bin");
        ASSERT_EQ(entry.has_value(), c.decodable) << c.label;
        if (entry) {
            EXPECT_EQ(entry->name, "game.bin");
            EXPECT_EQ(entry->method, stat.comp_method);
            EXPECT_EQ(entry->compressed_size, 7u);
            EXPECT_EQ(entry->size, 10u);
            EXPECT_EQ(entry->crc, 0x1234u);
        }
    }
}

TEST(ZipEntryDecoder, RoundTripsAcrossChunkBoundaries) {
    zd::EntryDecoder decoder;  // one for all entries, as a writer thread keeps it
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, zd::CHUNK_SIZE - 1,
                                   zd::CHUNK_SIZE, zd::CHUNK_SIZE + 1, 3 * MiB + 17}) {
        const auto data = sample(size, static_cast<unsigned>(size));
        for (const auto& encoded : encodings(data)) {
            if (!zd::decodes(encoded.method))
                continue;
            // Small sizes also arrive a byte at a time, to split every header and block.
            for (const std::size_t piece : {SIZE_MAX, size < 100 ? std::size_t{1} : 4093}) {
                SCOPED_TRACE("method " + std::to_string(encoded.method) + ", size " +
                             std::to_string(size) + ", piece " + std::to_string(piece));
                std::string out;
                EXPECT_NO_THROW(decoder.decode(facts("a.bin", encoded, data),
                                               reader_of(encoded.raw, piece),
                                               [&](std::string_view bytes) { out.append(bytes); }));
                EXPECT_EQ(out.size(), data.size());
                EXPECT_TRUE(out == data);
            }
        }
    }
}

// A sink that writes on another thread holds on to the bytes of its latest writes without
// copying them; they must not change under it while the next chunks decode.
TEST(ZipEntryDecoder, BytesHandedOverStayUnchangedForTheKeptWrites) {
    const auto data = sample(3 * zd::KEPT_WRITES * zd::CHUNK_SIZE + 3, 11);
    zd::EntryDecoder decoder;
    for (const auto& encoded : encodings(data)) {
        if (!zd::decodes(encoded.method))
            continue;
        SCOPED_TRACE("method " + std::to_string(encoded.method));
        struct Held {
            std::string_view bytes;
            std::string copy;
        };
        std::deque<Held> held;
        std::string out;
        std::size_t changed = 0;
        std::size_t writes = 0;
        decoder.decode(facts("a.bin", encoded, data), reader_of(encoded.raw, 300000),
                       [&](std::string_view bytes) {
                           ++writes;
                           EXPECT_LE(bytes.size(), zd::CHUNK_SIZE);
                           for (const auto& h : held)
                               changed += h.bytes != h.copy;
                           held.push_back({bytes, std::string(bytes)});
                           if (held.size() > zd::KEPT_WRITES)
                               held.pop_front();
                           out.append(bytes);
                       });
        for (const auto& h : held)
            changed += h.bytes != h.copy;
        EXPECT_EQ(changed, 0u);
        EXPECT_GT(writes, 2 * zd::KEPT_WRITES);
        EXPECT_TRUE(out == data);
    }
}

// A reader of an archive may stop anywhere, also inside an LZMA end marker.
TEST(ZipEntryDecoder, DecodesWhereverAReadEndsNearTheEnd) {
    const auto data = sample(5000, 5);
    zd::EntryDecoder decoder;
    for (const auto& encoded : encodings(data)) {
        if (!zd::decodes(encoded.method))
            continue;
        for (std::size_t k = 1; k <= 20 && k < encoded.raw.size(); ++k) {
            SCOPED_TRACE("method " + std::to_string(encoded.method) + ", last read " +
                         std::to_string(k));
            const auto split = encoded.raw.size() - k;
            zd::RawReader read = [&, at = std::size_t{0}](std::span<char> buffer) mutable {
                const auto end = at < split ? split : encoded.raw.size();
                const auto n = std::min(buffer.size(), end - at);
                std::memcpy(buffer.data(), encoded.raw.data() + at, n);
                at += n;
                return n;
            };
            std::string out;
            EXPECT_NO_THROW(decoder.decode(facts("a.bin", encoded, data), read,
                                           [&](std::string_view bytes) { out.append(bytes); }));
            EXPECT_TRUE(out == data);
        }
    }
}

// Decodes the entry, expecting a failure; returns its text and how much reached the sink.
std::pair<std::string, std::size_t> failure_of(zd::EntryDecoder& decoder,
                                               const zd::EntryFacts& entry,
                                               const std::string& raw) {
    std::size_t written = 0;
    try {
        decoder.decode(entry, reader_of(raw, 65536),
                       [&](std::string_view bytes) { written += bytes.size(); });
    } catch (const zd::DamagedEntry& e) {
        return {e.what(), written};
    }
    return {"no failure", written};
}

TEST(ZipEntryDecoder, DamagedEntriesFailNamingTheEntry) {
    const auto data = sample(2 * MiB + 5, 7);
    const auto crc = crc_of(data);
    const auto deflate = deflated(data);
    auto flipped_stored_block = deflated(data, 0);
    flipped_stored_block[flipped_stored_block.size() / 2] ^= 0x20;
    const std::uint64_t beyond_32_bits = (std::uint64_t{1} << 32) + data.size();
    struct Case {
        std::string label;
        zd::EntryFacts entry;
        std::string raw;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"invalid deflate data",
         {"", zd::METHOD_DEFLATE, 6, 100, 0},
         std::string("\xff\xff\xff\xff\xff\xff", 6),
         "Zlib error: data error"},
        {"a flipped byte inside a stored block",
         {"", zd::METHOD_DEFLATE, flipped_stored_block.size(), data.size(), crc},
         flipped_stored_block,
         "CRC error"},
        {"a truncated deflate stream",
         {"", zd::METHOD_DEFLATE, deflate.size() / 2, data.size(), crc},
         deflate.substr(0, deflate.size() / 2),
         "CRC error"},
        {"a deflate stream longer than its size",
         {"", zd::METHOD_DEFLATE, deflate.size(), data.size() - 1, crc},
         deflate,
         "Zip archive inconsistent"},
        {"a deflate stream shorter than its size",
         {"", zd::METHOD_DEFLATE, deflate.size(), data.size() + 1, crc},
         deflate,
         "Zip archive inconsistent"},
        // A 32-bit count would see the sizes as equal.
        {"a deflate size beyond 32 bits",
         {"", zd::METHOD_DEFLATE, deflate.size(), beyond_32_bits, crc},
         deflate,
         "Zip archive inconsistent"},
        {"a stored entry with a wrong CRC",
         {"", zd::METHOD_STORE, data.size(), data.size(), crc ^ 1},
         data,
         "CRC error"},
        {"a truncated stored entry",
         {"", zd::METHOD_STORE, data.size(), data.size(), crc},
         data.substr(0, data.size() - 1),
         "Zip archive inconsistent"},
        {"a stored entry longer than its size",
         {"", zd::METHOD_STORE, data.size(), data.size() - 1, crc},
         data,
         "Zip archive inconsistent"},
        {"a stored size beyond 32 bits",
         {"", zd::METHOD_STORE, data.size(), beyond_32_bits, crc},
         data,
         "Zip archive inconsistent"},
    };
#if ZUVEK_WITH_LZMA
    const auto lzma = lzma_entry(data, true);
    auto flipped_lzma = lzma;
    flipped_lzma[lzma.size() / 2] ^= 0x20;
    auto wrong_properties_length = lzma;
    wrong_properties_length[2] = 6;
    auto impossible_properties = lzma;
    impossible_properties[4] = static_cast<char>(225);
    const std::vector<Case> lzma_cases = {
        {"a flipped byte in an LZMA stream",
         {"", zd::METHOD_LZMA, lzma.size(), data.size(), crc},
         flipped_lzma,
         ""},
        {"a truncated LZMA stream",
         {"", zd::METHOD_LZMA, lzma.size() / 2, data.size(), crc},
         lzma.substr(0, lzma.size() / 2),
         "CRC error"},
        {"a truncated LZMA header",
         {"", zd::METHOD_LZMA, 7, data.size(), crc},
         lzma.substr(0, 7),
         "CRC error"},
        {"an LZMA properties length other than 5",
         {"", zd::METHOD_LZMA, lzma.size(), data.size(), crc},
         wrong_properties_length,
         "Compressed data invalid"},
        {"impossible LZMA properties",
         {"", zd::METHOD_LZMA, lzma.size(), data.size(), crc},
         impossible_properties,
         "Compressed data invalid"},
        // The end marker is accepted only where the size says the content ends.
        {"an LZMA end marker before the size",
         {"", zd::METHOD_LZMA, lzma.size(), data.size() + 1, crc},
         lzma,
         "Compressed data invalid"},
        {"an LZMA stream longer than its size",
         {"", zd::METHOD_LZMA, lzma.size(), data.size() - 1, crc},
         lzma,
         "Compressed data invalid"},
        {"an LZMA size beyond 32 bits",
         {"", zd::METHOD_LZMA, lzma.size(), beyond_32_bits, crc},
         lzma,
         "Compressed data invalid"},
        {"an LZMA entry with a wrong CRC",
         {"", zd::METHOD_LZMA, lzma.size(), data.size(), crc ^ 1},
         lzma,
         "CRC error"},
    };
    cases.insert(cases.end(), lzma_cases.begin(), lzma_cases.end());
#endif
    zd::EntryDecoder decoder;
    for (auto& c : cases) {
        if (!zd::decodes(c.entry.method))
            continue;
        c.entry.name = "Игра/data/" + c.label + ".pak";
        const auto [text, written] = failure_of(decoder, c.entry, c.raw);
        const auto prefix = "Повреждённый файл в архиве " + c.entry.name + ": ";
        EXPECT_TRUE(text.starts_with(prefix)) << c.label << ": " << text;
        if (!c.reason.empty()) {
            EXPECT_EQ(text, prefix + c.reason) << c.label;
        }
        EXPECT_LE(written, c.entry.size) << c.label;
    }
    // A failure leaves nothing behind in the decoder: the next entry decodes whole.
    for (const auto& encoded : encodings(data)) {
        if (!zd::decodes(encoded.method))
            continue;
        std::string out;
        decoder.decode(facts("after.bin", encoded, data), reader_of(encoded.raw),
                       [&](std::string_view bytes) { out.append(bytes); });
        EXPECT_TRUE(out == data) << "method " << encoded.method;
    }
}

TEST(ZipEntryDecoder, AFailingSinkOrReaderStopsTheEntry) {
    const auto data = sample(3 * MiB, 3);
    zd::EntryDecoder decoder;
    for (const auto& encoded : encodings(data)) {
        if (!zd::decodes(encoded.method))
            continue;
        int calls = 0;
        EXPECT_THROW(decoder.decode(facts("a.bin", encoded, data), reader_of(encoded.raw),
                                    [&](std::string_view) {
                                        if (++calls == 2)
                                            throw std::runtime_error("disk full");
                                    }),
                     std::runtime_error);
        EXPECT_EQ(calls, 2) << "method " << encoded.method;
        EXPECT_THROW(
            decoder.decode(
                facts("a.bin", encoded, data),
                [](std::span<char>) -> std::size_t { throw std::runtime_error("Read error"); },
                [](std::string_view) {}),
            std::runtime_error);
    }
}

TEST(ZipEntryDecoder, RefusesAMethodItDoesNotDecode) {
    zd::EntryDecoder decoder;
    EXPECT_THROW(
        decoder.decode({"a.bin", ZIP_CM_BZIP2, 0, 0, 0}, reader_of(""), [](std::string_view) {}),
        std::invalid_argument);
}

}  // namespace
