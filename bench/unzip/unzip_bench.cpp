// Makes benchmark archives and unpacks them with the launcher's extraction, so that bench/unzip
// can time it beside bsdtar, unzip and Python's zipfile on the same file.
//
//   zuvek_unzip_bench make ARCHIVE TOTAL_MIB FILES [BIG_ENTRY_MIB]
//   zuvek_unzip_bench extract ARCHIVE FOLDER
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/downloader.h"

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// The kinds of content a game ships: text-like files that compress well, binary assets that
// compress somewhat, and already-compressed media that does not compress at all.
enum class Kind { text, binary, media };

struct Generated {
    Kind kind;
    std::uint64_t size;
    std::uint64_t seed;
    std::uint64_t offset = 0;
    std::mt19937_64 random;
};

void fill(Generated& g, char* out, std::uint64_t length) {
    static const char* words[] = {"player ", "level ", "shader ", "texture ", "{\"x\": 1} ",
                                  "sound ",  "\n",     "mesh ",   "0.125 ",   "script "};
    for (std::uint64_t i = 0; i < length;) {
        switch (g.kind) {
            case Kind::text: {
                const char* word = words[g.random() % 10];
                const auto n = std::min<std::uint64_t>(std::strlen(word), length - i);
                std::memcpy(out + i, word, n);
                i += n;
                break;
            }
            case Kind::binary: {
                const auto value = g.random();
                const auto n = std::min<std::uint64_t>(8, length - i);
                const std::uint64_t masked = value & 0x0F0F00FF00FF0F0FULL;  // low entropy
                std::memcpy(out + i, &masked, n);
                i += n;
                break;
            }
            case Kind::media: {
                const auto value = g.random();
                const auto n = std::min<std::uint64_t>(8, length - i);
                std::memcpy(out + i, &value, n);
                i += n;
                break;
            }
        }
    }
}

zip_int64_t generate(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto& g = *static_cast<Generated*>(state);
    switch (command) {
        case ZIP_SOURCE_OPEN:
            g.offset = 0;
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
        add_entry(archive, "Game/big.pak", Kind::binary, big_mib * MiB, 7);
    if (zip_close(archive) != 0) {
        std::fprintf(stderr, "%s\n", zip_strerror(archive));
        return 1;
    }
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
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: make ARCHIVE TOTAL_MIB FILES [BIG_ENTRY_MIB] | extract ARCHIVE FOLDER\n");
    return 2;
}
