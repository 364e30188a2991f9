// Makes benchmark archives and unpacks them with the launcher's extraction, so that bench/unzip
// can time it beside bsdtar, unzip and Python's zipfile on the same file; and decodes one entry
// without writing it, through libzip or through the entry decoder, to compare the two alone.
//
//   zuvek_unzip_bench make ARCHIVE TOTAL_MIB FILES [BIG_ENTRY_MIB]
//   zuvek_unzip_bench extract ARCHIVE FOLDER
//   zuvek_unzip_bench decode ARCHIVE libzip|decoder
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/downloader.h"
#include "core/zip_entry_decoder.h"

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// The kinds of content a game ships: text-like files that compress well, binary assets that
// compress somewhat, already-compressed media that does not compress at all, and zeros
// (padding, empty tables). A large pack file mixes them in chunks.
enum class Kind { text, binary, media, zeros, mixed };

struct Generated {
    Kind kind;
    std::uint64_t size;
    std::uint64_t seed;
    std::uint64_t offset = 0;
    std::mt19937_64 random;
    Kind chunk_kind = Kind::zeros;  // of a mixed entry: the chunk being written
    std::uint64_t chunk_left = 0;
};

void fill_kind(Kind kind, std::mt19937_64& random, char* out, std::uint64_t length) {
    static const char* words[] = {
        "player ",  "level ", "shader ", "texture ", "{\"x\": 1} ", "sound ",   "\n",
        "mesh ",    "0.125 ", "script ", "enemy_",   "spawn ",      "= ",       "true, ",
        "\"id\": ", "local ", "end\n",   "vec3(",    "), ",         "-- todo\n"};
    if (kind == Kind::zeros) {
        std::memset(out, 0, length);
        return;
    }
    for (std::uint64_t i = 0; i < length;) {
        const auto value = random();
        if (kind == Kind::text) {
            const char* word = words[value % 20];
            std::size_t n = std::min<std::uint64_t>(std::strlen(word), length - i);
            std::memcpy(out + i, word, n);
            i += n;
            // Numbers make the text less repetitive, as in real data files.
            if (value % 7 == 0 && i + 4 <= length) {
                char digits[5];
                std::snprintf(digits, sizeof digits, "%04u",
                              static_cast<unsigned>(value >> 40) % 10000);
                std::memcpy(out + i, digits, 4);
                i += 4;
            }
            continue;
        }
        // Records of small numbers compress somewhat; random bytes do not.
        const std::uint64_t bytes = kind == Kind::binary ? value & 0x0F0F00FF00FF0F0FULL : value;
        const auto n = std::min<std::uint64_t>(8, length - i);
        std::memcpy(out + i, &bytes, n);
        i += n;
    }
}

// The next chunk of a mixed entry: 64 KiB to 4 MiB, a quarter random, 40 % text, 20 % records,
// the rest zeros.
void next_chunk(Generated& g) {
    g.chunk_left = static_cast<std::uint64_t>(
        std::exp2(std::uniform_real_distribution<>(16.0, 22.0)(g.random)));
    const auto pick = g.random() % 100;
    g.chunk_kind = pick < 25   ? Kind::media
                   : pick < 65 ? Kind::text
                   : pick < 85 ? Kind::binary
                               : Kind::zeros;
}

void fill(Generated& g, char* out, std::uint64_t length) {
    if (g.kind != Kind::mixed) {
        fill_kind(g.kind, g.random, out, length);
        return;
    }
    for (std::uint64_t i = 0; i < length;) {
        if (g.chunk_left == 0)
            next_chunk(g);
        const auto n = std::min(g.chunk_left, length - i);
        fill_kind(g.chunk_kind, g.random, out + i, n);
        g.chunk_left -= n;
        i += n;
    }
}

zip_int64_t generate(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& g = *static_cast<Generated*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            g.offset = 0;
            g.chunk_left = 0;
            g.random.seed(g.seed);
            return 0;
        case ZIP_SOURCE_READ: {
            const auto n = std::min<std::uint64_t>(length, g.size - g.offset);
            fill(g, static_cast<char*>(data), n);
            g.offset += n;
            return static_cast<zip_int64_t>(n);
        }
        case ZIP_SOURCE_CLOSE:
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->size = g.size;
            st->valid |= ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return 2 * sizeof(int);
        case ZIP_SOURCE_FREE:
            delete &g;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            return -1;
    }
}

void add_entry(zip_t* archive, const std::string& name, Kind kind, std::uint64_t size,
               std::uint64_t seed) {
    auto* source = zip_source_function(archive, generate, new Generated{kind, size, seed, 0, {}});
    const auto index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0)
        throw std::runtime_error(zip_strerror(archive));
    // Archivers store what does not compress, as real packages do.
    if (kind == Kind::media)
        zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
}

int make(const std::string& path, std::uint64_t total_mib, int files, std::uint64_t big_mib) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return 1;
    std::mt19937_64 random(42);
    // Sizes spread over three orders of magnitude, scaled to the total.
    std::vector<double> weights(static_cast<std::size_t>(files));
    for (auto& w : weights)
        w = std::pow(10.0, std::uniform_real_distribution<>(0.0, 3.0)(random));
    double sum = 0;
    for (double w : weights)
        sum += w;
    for (int i = 0; i < files; ++i) {
        const auto size = static_cast<std::uint64_t>(weights[i] / sum * total_mib * MiB);
        const Kind kind = i % 4 == 0 ? Kind::media : i % 4 == 1 ? Kind::binary : Kind::text;
        static const char* extensions[] = {".ogg", ".bin", ".json", ".lua"};
        add_entry(archive,
                  "Game/data/" + std::to_string(i % 40) + "/file_" + std::to_string(i) +
                      extensions[i % 4],
                  kind, size, static_cast<std::uint64_t>(i));
    }
    if (big_mib > 0)
        add_entry(archive, "Game/big.pak", Kind::mixed, big_mib * MiB, 7);
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "%s\n", zip_strerror(archive));
        return 1;
    }
    return 0;
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Decodes the archive's first entry into nothing and prints its size.
int decode(const std::string& path, const std::string& how) {
    int error = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> archive(zip_open(path.c_str(), ZIP_RDONLY, &error));
    zip_stat_t stat;
    if (!archive || zip_stat_index(archive.get(), 0, 0, &stat) != 0)
        return 1;
    const auto facts = zuvek::zip_decoding::decodable_entry(stat, stat.name);
    const bool decoder = how == "decoder";
    if (decoder && !facts)
        throw std::runtime_error("the entry decoder does not take this entry");
    const std::unique_ptr<zip_file_t, EntryCloser> entry(
        zip_fopen_index(archive.get(), 0, decoder ? ZIP_FL_COMPRESSED : 0));
    if (!entry)
        throw std::runtime_error(zip_strerror(archive.get()));
    const auto read = [&](std::span<char> buffer) {
        const auto got = zip_fread(entry.get(), buffer.data(), buffer.size());
        if (got < 0)
            throw std::runtime_error(zip_file_strerror(entry.get()));
        return static_cast<std::size_t>(got);
    };
    std::uint64_t total = 0;
    if (decoder) {
        zuvek::zip_decoding::EntryDecoder().decode(
            *facts, read, [&](std::string_view bytes) { total += bytes.size(); });
    } else {
        std::vector<char> buffer(MiB);
        while (const auto got = read(buffer))
            total += got;
    }
    std::printf("%llu\n", static_cast<unsigned long long>(total));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.size() >= 4 && args[0] == "make") {
            return make(args[1], std::stoull(args[2]), std::stoi(args[3]),
                        args.size() > 4 ? std::stoull(args[4]) : 0);
        }
        if (args.size() == 3 && args[0] == "extract") {
            std::filesystem::create_directories(args[2]);
            zuvek::downloader::_safe_extract_zip(args[1], args[2]);
            return 0;
        }
        if (args.size() == 3 && args[0] == "decode")
            return decode(args[1], args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: make ARCHIVE TOTAL_MIB FILES [BIG_ENTRY_MIB] | extract ARCHIVE FOLDER | "
                 "decode ARCHIVE libzip|decoder\n");
    return 2;
}
