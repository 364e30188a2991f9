// Archives of one source tree written by the archivers game developers use, unpacked by the
// launcher's extraction and, entry by entry, by the entry decoder.
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <set>

#include "core/downloader.h"
#include "core/zip_entry_decoder.h"
#include "platform/files.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
namespace zd = zuvek::zip_decoding;
using zuvek::test::folder_content;
using zuvek::test::read_file;
using zuvek::test::write_file;

const std::string TOP = "Игра";
const std::string SCRIPT = TOP + "/start.sh";
const std::string TEXT = TOP + "/Данные/уровень 1.txt";

// Cyrillic names, an empty folder, an empty file, an executable script, 1 MiB of noise, and a
// text that every archiver compresses.
void make_source_tree(const fs::path& root) {
    fs::create_directories(root / TOP / "пусто");
    fs::create_directories(root / TOP / "Данные");
    write_file(root / TOP / "empty.txt", "");
    write_file(root / SCRIPT, "#!/bin/sh\necho ok\n");
    fs::permissions(root / SCRIPT, fs::perms(0755));
    std::mt19937 random(11);
    std::string noise(1 << 20, '\0');
    for (auto& c : noise)
        c = static_cast<char>(random());
    write_file(root / TOP / "noise.bin", noise);
    std::string text;
    for (int i = 0; i < 5000; ++i)
        text += "строка " + std::to_string(i) + ": враг появляется у ворот\n";
    write_file(root / TEXT, text);
}

// The archives are written by Linux programs (Info-ZIP, bsdtar, 7-Zip, Python) through a POSIX
// shell, which a Windows build cannot start.
constexpr const char* NEEDS_THE_LINUX_ARCHIVERS = "the archivers are Linux programs run by a shell";

// Runs `command` in the folder `src`; ARCHIVE in it stands for the archive's absolute path.
void archive_with(const std::string& command, const fs::path& archive) {
    std::string line = command;
    for (auto at = line.find("ARCHIVE"); at != std::string::npos; at = line.find("ARCHIVE"))
        line.replace(at, 7, "'" + archive.string() + "'");
    const auto full = "cd src && { " + line + "; } >/dev/null 2>&1";
    ASSERT_EQ(std::system(full.c_str()), 0) << full;
}

const std::string PYTHON_ZIP =
    "/usr/bin/python3 -c 'import os, sys, zipfile\n"
    "with zipfile.ZipFile(sys.argv[1], \"w\", getattr(zipfile, sys.argv[2])) as z:\n"
    "    for root, dirs, files in os.walk(\"" +
    TOP +
    "\"):\n"
    "        for name in sorted(dirs) + sorted(files):\n"
    "            z.write(os.path.join(root, name))\n' ARCHIVE ";

// A self-extracting archive: a program stub, then an archive whose offsets count from its own
// start (zip -A counts them from the file's start); readers find it by the central directory.
const std::string STUB_AND_ZIP = "rm -f ../plain.zip && zip -qr ../plain.zip " + TOP +
                                 " && { head -c 5000 /dev/zero; cat ../plain.zip; } > ARCHIVE";

// 7-Zip as on a Russian Windows: names in the DOS code page 866 without the UTF-8 flag, each
// with an Info-ZIP Unicode Path field holding its UTF-8 form. The tree is copied under code page
// 866 names and packed in a locale of that code page, made for the run.
const std::string RUSSIAN_DOS_NAMES_7Z =
    "locale=$(mktemp -d) && localedef -c -i ru_RU -f IBM866 \"$locale/ru_RU.IBM866\" && "
    "/usr/bin/python3 -c 'import os, shutil\n"
    "dos = lambda path: os.path.join(\"../dos\", path).encode(\"cp866\")\n"
    "for root, dirs, files in os.walk(\"" +
    TOP +
    "\"):\n"
    "    os.makedirs(dos(root), exist_ok=True)\n"
    "    for name in files:\n"
    "        shutil.copy2(os.path.join(root, name), dos(os.path.join(root, name)))\n' && "
    "cd ../dos && LOCPATH=\"$locale\" LC_ALL=ru_RU.IBM866 7z a -tzip -mcl ARCHIVE \"$(printf %s " +
    TOP + " | iconv -t CP866)\"; status=$?; rm -rf \"$locale\"; exit $status";

struct Archiver {
    std::string label;
    std::string command;
};

const std::vector<Archiver> ARCHIVERS = {
    {"zip", "zip -qr ARCHIVE " + TOP},
    {"zip -fz (zip64)", "zip -qr -fz ARCHIVE " + TOP},
    {"zip to a pipe (data descriptors)", "zip -qr - " + TOP + " | cat > ARCHIVE"},
    {"zip -A after a 5,000-byte stub", STUB_AND_ZIP + " && zip -qA ARCHIVE"},
    {"zip after a 5,000-byte stub, offsets not adjusted", STUB_AND_ZIP},
    {"bsdtar --format zip", "bsdtar --format zip -cf ARCHIVE " + TOP},
    {"7z deflate", "7z a -tzip -mm=Deflate ARCHIVE " + TOP},
    {"7z store", "7z a -tzip -mm=Copy ARCHIVE " + TOP},
    {"7z bzip2", "7z a -tzip -mm=BZip2 ARCHIVE " + TOP},
    {"python zipfile deflate", PYTHON_ZIP + "ZIP_DEFLATED"},
    {"7z with DOS names and Unicode Path fields", RUSSIAN_DOS_NAMES_7Z},
#if ZUVEK_WITH_LZMA
    {"7z lzma", "7z a -tzip -mm=LZMA ARCHIVE " + TOP},
    {"python zipfile lzma", PYTHON_ZIP + "ZIP_LZMA"},
#endif
};

// Unpacks `archive` into `folder`; the failure's text, or nothing.
std::optional<std::string> extraction_failure(const fs::path& archive, const fs::path& folder) {
    fs::create_directories(folder);
    try {
        zuvek::downloader::_safe_extract_zip(archive, folder);
        return std::nullopt;
    } catch (const std::exception& e) {
        return e.what();
    }
}

bool is_executable(const fs::path& file) {
    return (fs::status(file).permissions() & fs::perms::owner_exec) != fs::perms::none;
}

TEST(ZipInteroperability, EveryArchiverUnpacksToExactlyTheSourceTree) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << NEEDS_THE_LINUX_ARCHIVERS;
    zuvek::test::TempWorkDir work;
    make_source_tree("src");
    const auto source = folder_content("src");
    for (std::size_t i = 0; i < ARCHIVERS.size(); ++i) {
        const auto& archiver = ARCHIVERS[i];
        SCOPED_TRACE(archiver.label);
        const auto archive = work.path() / (std::to_string(i) + ".zip");
        archive_with(archiver.command, archive);
        const auto out = "out" + std::to_string(i);
        EXPECT_EQ(extraction_failure(archive, out), std::nullopt);
        EXPECT_TRUE(folder_content(out) == source) << "the unpacked tree differs";
        EXPECT_TRUE(is_executable(fs::path(out) / SCRIPT));
    }
}

TEST(ZipInteroperability, ADeflate64ArchiveFails) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << NEEDS_THE_LINUX_ARCHIVERS;
    zuvek::test::TempWorkDir work;
    make_source_tree("src");
    archive_with("7z a -tzip -mm=Deflate64 ARCHIVE " + TOP, work.path() / "d64.zip");
    const auto failure = extraction_failure(work.path() / "d64.zip", "out");
    ASSERT_TRUE(failure.has_value());
    EXPECT_NE(failure->find("Compression method not supported"), std::string::npos) << *failure;
    EXPECT_EQ(*failure,
              "Не удалось открыть файл в архиве " + TEXT + ": Compression method not supported");
    EXPECT_FALSE(fs::exists(fs::path("out") / TEXT));
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// Decodes every entry of `archive` that the decoder takes, from the raw bytes libzip hands
// out, and compares it with the source file; returns the methods it decoded.
std::set<std::uint16_t> decode_entries(const fs::path& archive, const fs::path& source_root) {
    int error = 0;
    const std::unique_ptr<zip_t, ArchiveCloser> zip(
        zip_open(archive.string().c_str(), ZIP_RDONLY, &error));
    EXPECT_TRUE(zip) << archive;
    if (!zip)
        return {};
    zd::EntryDecoder decoder;
    std::set<std::uint16_t> decoded;
    for (zip_int64_t index = 0; index < zip_get_num_entries(zip.get(), 0); ++index) {
        zip_stat_t stat;
        EXPECT_EQ(zip_stat_index(zip.get(), index, 0, &stat), 0);
        const std::string name = stat.name;
        const auto entry = zd::decodable_entry(stat, name);
        if (name.ends_with('/') || !entry)
            continue;
        const std::unique_ptr<zip_file_t, EntryCloser> raw(
            zip_fopen_index(zip.get(), index, ZIP_FL_COMPRESSED));
        EXPECT_TRUE(raw) << name;
        if (!raw)
            continue;
        std::string content;
        decoder.decode(
            *entry,
            [&](std::span<char> buffer) {
                const auto got = zip_fread(raw.get(), buffer.data(), buffer.size());
                EXPECT_GE(got, 0) << name;
                return got < 0 ? 0 : static_cast<std::size_t>(got);
            },
            [&](std::string_view bytes) { content.append(bytes); });
        EXPECT_TRUE(content == read_file(source_root / name)) << name;
        decoded.insert(entry->method);
    }
    return decoded;
}

TEST(ZipInteroperability, TheDecoderReadsWhatEveryArchiverWrites) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << NEEDS_THE_LINUX_ARCHIVERS;
    zuvek::test::TempWorkDir work;
    make_source_tree("src");
    struct Case {
        Archiver archiver;
        std::uint16_t method;  // of the compressed text
    };
    const std::vector<Case> cases = {
        {ARCHIVERS[0], zd::METHOD_DEFLATE},
        {ARCHIVERS[1], zd::METHOD_DEFLATE},
        {ARCHIVERS[2], zd::METHOD_DEFLATE},
        {ARCHIVERS[5], zd::METHOD_DEFLATE},
        {ARCHIVERS[6], zd::METHOD_DEFLATE},
        {ARCHIVERS[9], zd::METHOD_DEFLATE},
        {{"7z lzma", "7z a -tzip -mm=LZMA ARCHIVE " + TOP}, zd::METHOD_LZMA},
        {{"python zipfile lzma", PYTHON_ZIP + "ZIP_LZMA"}, zd::METHOD_LZMA},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].archiver.label);
        const auto archive = work.path() / ("d" + std::to_string(i) + ".zip");
        archive_with(cases[i].archiver.command, archive);
        const auto decoded = decode_entries(archive, "src");
        EXPECT_EQ(decoded.contains(cases[i].method), zd::decodes(cases[i].method));
    }
}

}  // namespace
