#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>

#include "core/downloader.h"
#include "platform/files.h"
#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
namespace downloader = zuvek::downloader;

using zuvek::test::build_zip;
using zuvek::test::folder_content;
using zuvek::test::NameFlag;
using zuvek::test::read_file;
using zuvek::test::write_file;
using Entry = zuvek::test::ZipEntry;
using Files = zuvek::test::FolderContent;

std::vector<std::string> security_lines(const zuvek::test::ConsoleCapture& console) {
    std::vector<std::string> lines;
    for (const auto& line : console.lines()) {
        if (line.starts_with("[Security] "))
            lines.push_back(line);
    }
    return lines;
}

struct ExtractCase {
    std::string label;
    std::vector<Entry> entries;
    Files expected;
    std::vector<std::string> skipped;
    NameFlag flag = NameFlag::set_for_utf8;
};

TEST(SafeExtractZip, NamesAndContainment) {
    const std::string cyrillic_readme = "Игра/readme.txt";
    const std::vector<ExtractCase> cases = {
        {"traversal",
         {{"../evil.txt", "e"},
          {"/etc/x", "e"},
          {"C:/x", "e"},
          {"a/../b.txt", "b"},
          {"a/../../up.txt", "e"},
          {"ok.txt", "ok"}},
         {{"b.txt", "b"}, {"ok.txt", "ok"}},
         {"../evil.txt", "/etc/x", "C:/x", "a/../../up.txt"}},
        {"separators",
         {{"a\\b.txt", "1"}, {"c//d.txt", "2"}, {"e\\\\\\f.txt", "3"}, {"\\\\abs.txt", "4"}},
         {{"a/", ""}, {"a/b.txt", "1"}, {"c/", ""}, {"c/d.txt", "2"}, {"e/", ""}, {"e/f.txt", "3"}},
         {"/abs.txt"}},
        {"utf-8 bytes without the flag",
         {{cyrillic_readme, "r"}},
         {{"Игра/", ""}, {cyrillic_readme, "r"}},
         {},
         NameFlag::never},
        {"code page 437 bytes without the flag", {{"\x80\xE1.txt", "c"}}, {{"Çß.txt", "c"}}, {}},
        {"flagged utf-8 outside code page 437", {{"Игра.txt", "f"}}, {{"Игра.txt", "f"}}, {}},
        // "╨ÿ" exists in code page 437 as the bytes D0 98, which are the UTF-8 of "И".
        {"flagged name re-read from its code page 437 bytes",
         {{"╨ÿ.txt", "r"}},
         {{"И.txt", "r"}},
         {}},
        {"folder entries",
         {{"empty/", ""}, {"deep/er/", ""}, {"deep/er/file.bin", std::string("\0\1\2", 3)}},
         {{"empty/", ""},
          {"deep/", ""},
          {"deep/er/", ""},
          {"deep/er/file.bin", std::string("\0\1\2", 3)}},
         {}},
    };
    for (const auto& c : cases) {
        zuvek::test::TempWorkDir work;
        zuvek::test::ConsoleCapture console;
        fs::create_directories("target");
        build_zip("game.zip", c.entries, c.flag);
        downloader::_safe_extract_zip("game.zip", "target");
        EXPECT_EQ(folder_content("target"), c.expected) << c.label;
        std::vector<std::string> expected_lines;
        for (const auto& name : c.skipped) {
            expected_lines.push_back("[Security] Пропуск опасного пути в архиве: " + name);
        }
        EXPECT_EQ(security_lines(console), expected_lines) << c.label;
        EXPECT_FALSE(fs::exists("evil.txt")) << c.label;
        EXPECT_FALSE(fs::exists("up.txt")) << c.label;
    }
}

// Windows archivers store a name they can write in the DOS code page so, and add its UTF-8 form
// in a Unicode Path field that names the stored bytes by their CRC.
TEST(SafeExtractZip, UnicodePathFieldsNameTheEntriesTheyWereWrittenFor) {
    using zuvek::test::crc_of;
    using zuvek::test::unicode_path_field;
    const std::string dos_name = "\x88\xa3\xe0\xa0/\xe3\xe0\xae\xa2\xa5\xad\xec 1.txt";
    const std::string utf8_name = "Игра/уровень 1.txt";
    struct Case {
        std::string label;
        std::string stored_name;
        std::string field;
        Files expected;
    };
    const std::vector<Case> cases = {
        {"a field for the stored name",
         dos_name,
         unicode_path_field(crc_of(dos_name), utf8_name),
         {{"Игра/", ""}, {utf8_name, "text"}}},
        {"a field left from another name",
         "readme.txt",
         unicode_path_field(crc_of("read.me"), "прочти.txt"),
         {{"readme.txt", "text"}}},
        {"a field of another version",
         "readme.txt",
         unicode_path_field(crc_of("readme.txt"), "прочти.txt", 2),
         {{"readme.txt", "text"}}},
        {"a field without a name",
         "readme.txt",
         unicode_path_field(crc_of("readme.txt"), ""),
         {{"readme.txt", "text"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        zuvek::test::TempWorkDir work;
        auto entry = zuvek::test::stored(c.stored_name, "text");
        entry.extra = c.field;
        write_file("game.zip", zuvek::test::raw_zip({entry}));
        fs::create_directories("target");
        EXPECT_NO_THROW(downloader::_safe_extract_zip("game.zip", "target"));
        EXPECT_EQ(folder_content("target"), c.expected);
    }
}

TEST(SafeExtractZip, RealPathsKeepLinksFromLeadingOut) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << "symbolic links need privileges on Windows";
    zuvek::test::TempWorkDir work;
    zuvek::test::ConsoleCapture console;
    fs::create_directories("target");
    fs::create_directories("outside");
    fs::create_directory_symlink(fs::absolute("outside"), "target/link");
    build_zip("game.zip", {{"link/x.txt", "x"}, {"inside.txt", "i"}});
    downloader::_safe_extract_zip("game.zip", "target");
    EXPECT_TRUE(fs::is_empty("outside"));
    EXPECT_EQ(read_file("target/inside.txt"), "i");
    EXPECT_EQ(security_lines(console),
              std::vector<std::string>{"[Security] Пропуск опасного пути в архиве: link/x.txt"});
}

TEST(SafeExtractZip, ProgramsPackedOnUnixKeepOnlyTheirExecuteBits) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << "Windows files have no execute bits";
    zuvek::test::TempWorkDir work;
    build_zip("game.zip", {{"game.exe", "#!/bin/sh\n", 0104755},
                           {"owner-only.exe", "#!/bin/sh\n", 0100700},
                           {"readme.txt", "r", 0100644},
                           {"from-windows.exe", "MZ"}});
    downloader::_safe_extract_zip("game.zip", "target");
    const auto execute_bits = [](const char* name) {
        return fs::status(fs::path("target") / name).permissions() &
               (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec |
                fs::perms::set_uid);
    };
    EXPECT_EQ(execute_bits("game.exe"),
              fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec);
    EXPECT_EQ(execute_bits("owner-only.exe"), fs::perms::owner_exec);
    EXPECT_EQ(execute_bits("readme.txt"), fs::perms::none);
    EXPECT_EQ(execute_bits("from-windows.exe"), fs::perms::none);
}

// A file the user's mask hides from others is not made runnable by them either.
TEST(SafeExtractZip, ExecuteBitsGoOnlyToThoseWhoMayRead) {
    if (zuvek::platform::WINDOWS)
        GTEST_SKIP() << "Windows files have no execute bits";
    zuvek::test::TempWorkDir work;
    build_zip("game.zip", {{"game.exe", "#!/bin/sh\n", 0100755}});
    const auto mask = ::umask(077);
    downloader::_safe_extract_zip("game.zip", "target");
    ::umask(mask);
    EXPECT_EQ(fs::status("target/game.exe").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec);
}

TEST(SafeExtractZip, CorruptEntryFailsAndLandsNowhere) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("target");
    write_file("target/second.txt", "old content");
    build_zip("game.zip",
              {{"first.txt", "fine"}, {"second.txt", "hello world"}, {"third.txt", "t"}});
    auto bytes = read_file("game.zip");
    bytes[bytes.find("hello world")] = 'j';  // stored uncompressed, so only the CRC can tell
    write_file("game.zip", bytes);

    try {
        downloader::_safe_extract_zip("game.zip", "target");
        ADD_FAILURE() << "a damaged entry was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("CRC"), std::string::npos) << e.what();
    }
    // Entries are written on several threads, so one after the damaged entry may be done too;
    // no temporary file is left behind.
    auto content = folder_content("target");
    content.erase("third.txt");
    EXPECT_EQ(content, (Files{{"first.txt", "fine"}, {"second.txt", "old content"}}));
}

// Such an entry cannot be written. Its content once went to a temporary file beside the folder,
// replacing and then removing whatever lay there under that name.
TEST(SafeExtractZip, AFileEntryNamingTheFolderItselfFailsAndTouchesNothingBesideIt) {
    for (const std::string name : {".", "a/..", "a\\..\\."}) {
        zuvek::test::TempWorkDir work;
        fs::create_directories("target");
        write_file("target.zuvek-partial-0", "a neighbour's file");
        build_zip("game.zip", {{name, "over the folder"}});
        try {
            downloader::_safe_extract_zip("game.zip", "target");
            ADD_FAILURE() << name << ": a file was written over the folder";
        } catch (const fs::filesystem_error& e) {
            EXPECT_EQ(e.code(), std::errc::is_a_directory) << name;
        }
        EXPECT_EQ(read_file("target.zuvek-partial-0"), "a neighbour's file") << name;
        EXPECT_TRUE(fs::is_empty("target")) << name;
    }
}

TEST(SafeExtractZip, EveryEntryOfALargerArchiveLandsWhole) {
    zuvek::test::TempWorkDir work;
    std::vector<Entry> entries;
    Files expected;
    for (int i = 0; i < 200; ++i) {
        const auto name = "d" + std::to_string(i % 7) + "/f" + std::to_string(i);
        const auto content =
            std::string(static_cast<std::size_t>(i * 977), static_cast<char>('a' + i % 26));
        entries.push_back({name, content});
        expected[name] = content;
        expected["d" + std::to_string(i % 7) + "/"] = "";
    }
    build_zip("game.zip", entries);
    fs::create_directories("target");
    downloader::_safe_extract_zip("game.zip", "target");
    EXPECT_EQ(folder_content("target"), expected);
}

TEST(SafeExtractZip, NotAnArchiveFails) {
    zuvek::test::TempWorkDir work;
    write_file("game.zip", "this is not a zip archive");
    EXPECT_THROW(downloader::_safe_extract_zip("game.zip", "."), std::runtime_error);
}

// Sets what the unpacking asks of the system for one test.
class UnpackingEnvironmentForTest {
  public:
    explicit UnpackingEnvironmentForTest(downloader::UnpackingEnvironment environment) {
        downloader::set_unpacking_environment(std::move(environment));
    }
    ~UnpackingEnvironmentForTest() { downloader::set_unpacking_environment({}); }
};

std::string failure_of_extraction(const fs::path& archive, const fs::path& target) {
    try {
        downloader::_safe_extract_zip(archive, target);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "";
}

// Flips one byte of `text` inside the archive; entries are stored uncompressed, so only the CRC
// can tell.
void damage(const fs::path& archive, const std::string& text) {
    auto bytes = read_file(archive);
    const auto at = bytes.find(text);
    ASSERT_NE(at, std::string::npos) << text;
    bytes[at] ^= 0x20;
    write_file(archive, bytes);
}

std::string numbered(int i) {
    return (i < 10 ? "f0" : "f") + std::to_string(i);
}

struct DamagedCase {
    std::string label;
    std::vector<Entry> entries;
    std::string damaged;  // text inside the entry to damage; empty: none
    Files expected;       // beside "keep.txt", which was there before
    std::string failing;  // what the failure's text names
};

// Fifty entries in four folders; entry 3 is large, so that later entries are written while it
// is still being read.
std::vector<Entry> fifty_entries(const std::function<std::string(int)>& name_of) {
    std::vector<Entry> entries;
    for (int i = 0; i < 50; ++i) {
        auto content = "content " + std::to_string(i);
        if (i == 3)
            content = std::string(4 << 20, 'x') + content;
        entries.push_back({name_of(i), content});
    }
    return entries;
}

Files folders_and_files_before(const std::vector<Entry>& entries, int failing) {
    Files files;
    for (int i = 0; i < failing; ++i) {
        const auto& entry = entries[static_cast<std::size_t>(i)];
        files[entry.name] = entry.content;
        if (const auto slash = entry.name.rfind('/'); slash != std::string::npos)
            files[entry.name.substr(0, slash + 1)] = "";
    }
    return files;
}

TEST(SafeExtractZip, AFailureEndsTheExtractionAsIfEntriesWereWrittenOneAtATime) {
    const auto in_folders = [](int i) { return "d" + std::to_string(i % 4) + "/" + numbered(i); };
    const auto crc = fifty_entries(in_folders);
    auto crc_expected = folders_and_files_before(crc, 3);
    crc_expected["d3/"] = "";  // the failing entry's own folder was made before it was read

    auto blocked = fifty_entries(in_folders);
    blocked[10].name = "blocker/f10";
    auto blocked_expected = folders_and_files_before(blocked, 10);
    blocked_expected["blocker"] = "a file where entry 10 needs a folder";

    auto folder_after = fifty_entries([](int i) { return "top/" + numbered(i); });
    folder_after[20].name = "top/damaged";
    folder_after[21] = {"later/", ""};
    for (int i = 22; i < 50; ++i)
        folder_after[static_cast<std::size_t>(i)].name = "later/" + numbered(i);

    const std::vector<DamagedCase> cases = {
        {"CRC error in entry 3 of 50", crc, "content 3", crc_expected, "d3/f03"},
        {"unwritable target for entry 10", blocked, "", blocked_expected, "blocker/f10"},
        {"a folder entry after the failing file", folder_after, "content 20",
         folders_and_files_before(folder_after, 20), "top/damaged"},
        {"a folder made over an earlier entry's file",
         {{"a", "first"}, {"a/b", "second"}, {"c", "third"}},
         "",
         {{"a", "first"}},
         "a/b"},
    };
    UnpackingEnvironmentForTest sixteen_writers({.writer_threads = 16});
    for (const auto& c : cases) {
        for (int run = 0; run < 3; ++run) {
            zuvek::test::TempWorkDir work;
            fs::create_directories("target");
            write_file("target/keep.txt", "was there before");
            if (c.expected.contains("blocker"))
                write_file("target/blocker", c.expected.at("blocker"));
            build_zip("game.zip", c.entries);
            if (!c.damaged.empty())
                damage("game.zip", c.damaged);

            const auto text = failure_of_extraction("game.zip", "target");

            // Names from the archive keep its "/"; paths on disk have the system's separators.
            const auto on_disk = fs::path(c.failing).make_preferred().string();
            EXPECT_TRUE(text.find(c.failing) != std::string::npos ||
                        text.find(on_disk) != std::string::npos)
                << c.label << ": " << text;
            auto expected = c.expected;
            expected["keep.txt"] = "was there before";
            EXPECT_EQ(folder_content("target"), expected) << c.label;
        }
    }
}

TEST(SafeExtractZip, EveryEntryGetsItsOwnContentWhateverTheTemporaryNames) {
    zuvek::test::TempWorkDir work;
    std::vector<Entry> entries = {{"f", "content of f"}};
    for (int i = 0; i < 64; ++i) {
        const auto name = "f.zuvek-partial-" + std::to_string(i);
        entries.push_back({name, "content of " + name});
    }
    entries.push_back({"f.tmp", "content of f.tmp"});
    entries.push_back({"f.part", "content of f.part"});
    // The names tried first are those of the entries and of a file already there; then fresh
    // ones.
    std::vector<std::string> tried = {"keep.me"};
    for (const auto& entry : entries)
        tried.push_back(entry.name);
    std::size_t next = 0;
    UnpackingEnvironmentForTest colliding({.temporary_name =
                                               [&] {
                                                   return next < tried.size()
                                                              ? tried[next++]
                                                              : "fresh-" + std::to_string(next++);
                                               },
                                           .writer_threads = 8});
    fs::create_directories("target");
    write_file("target/keep.me", "was there before");
    build_zip("game.zip", entries);

    downloader::_safe_extract_zip("game.zip", "target");

    Files expected = {{"keep.me", "was there before"}};
    for (const auto& entry : entries)
        expected[entry.name] = entry.content;
    EXPECT_EQ(folder_content("target"), expected);
    EXPECT_GT(next, tried.size()) << "the colliding names were not all tried";
}

// Fifty directory records that all point at the first entry's bytes.
void point_every_record_at_the_first_entry(const fs::path& archive) {
    auto bytes = read_file(archive);
    for (auto at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 1)) {
        bytes.replace(at + 42, 4, std::string(4, '\0'));
    }
    write_file(archive, bytes);
}

// The first directory record claims far more stored bytes than the archive has.
void stretch_the_first_entry(const fs::path& archive) {
    auto bytes = read_file(archive);
    bytes.replace(bytes.find("PK\x01\x02") + 20, 4, "\xff\xff\xff\x0f");
    write_file(archive, bytes);
}

TEST(SafeExtractZip, ArchivesThatClaimMoreThanTheyHoldAreRefusedBeforeAnythingIsWritten) {
    const std::string two_mib(2 << 20, 'b');
    struct Case {
        std::string label;
        std::vector<Entry> entries;
        std::function<void(const fs::path&)> forge;
        std::string text;
    };
    std::vector<Entry> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back({"e" + std::to_string(10 + i), std::string(4096, 'a')});
    const std::vector<Case> cases = {
        {"overlapping entries", fifty, point_every_record_at_the_first_entry,
         "Архив отклонён: записи e10 и e11 занимают одни и те же байты архива"},
        {"an entry past the data",
         {{"big", "x"}, {"small", "y"}},
         stretch_the_first_entry,
         "Архив отклонён: запись big выходит за пределы данных архива"},
        {"more than the free space",
         {{"sub/one", two_mib}, {"two", two_mib}, {"empty/", ""}},
         [](const fs::path&) {},
         "Недостаточно места на диске: нужно 4 МБ, свободно 3 МБ"},
    };
    std::vector<fs::path> asked;
    UnpackingEnvironmentForTest three_mib_free({.free_space = [&](const fs::path& folder) {
        asked.push_back(folder);
        return std::uintmax_t{3 << 20} + 12345;
    }});
    for (const auto& c : cases) {
        zuvek::test::TempWorkDir work;
        fs::create_directories("target");
        write_file("target/keep.txt", "was there before");
        build_zip("game.zip", c.entries);
        c.forge("game.zip");

        EXPECT_EQ(failure_of_extraction("game.zip", "target/new"), c.text) << c.label;
        EXPECT_EQ(folder_content("target"), (Files{{"keep.txt", "was there before"}})) << c.label;
        if (c.text.starts_with("Недостаточно")) {
            EXPECT_EQ(asked, std::vector<fs::path>{fs::canonical("target")})
                << "the free space is that of the nearest folder that exists";
        }
    }
}

TEST(NotEnoughSpaceText, RoundsTheNeedUpAndTheFreeSpaceDown) {
    constexpr std::uintmax_t MIB = 1 << 20;
    EXPECT_EQ(downloader::not_enough_space_text(10 * MIB + 1, 10 * MIB),
              "Недостаточно места на диске: нужно 11 МБ, свободно 10 МБ");
    EXPECT_EQ(downloader::not_enough_space_text(MIB, MIB - 1),
              "Недостаточно места на диске: нужно 1 МБ, свободно 0 МБ");
}

struct ProcessCase {
    std::string label;
    std::vector<Entry> entries;
    Files expected;
};

TEST(ProcessGameFile, UnpacksDeletesAndFlattensOneWrappingFolder) {
    const std::vector<ProcessCase> cases = {
        {"one wrapping folder",
         {{"Game/", ""}, {"Game/game.exe", "g"}, {"Game/data/level.dat", "l"}},
         {{"game.exe", "g"}, {"data/", ""}, {"data/level.dat", "l"}}},
        {"only one level is dissolved",
         {{"Game/Inner/game.exe", "g"}},
         {{"Inner/", ""}, {"Inner/game.exe", "g"}}},
        {"two top-level folders",
         {{"A/a.txt", "a"}, {"B/b.txt", "b"}},
         {{"A/", ""}, {"A/a.txt", "a"}, {"B/", ""}, {"B/b.txt", "b"}}},
        {"one top-level file", {{"game.exe", "g"}}, {{"game.exe", "g"}}},
        {"empty archive", {}, {}},
    };
    for (const auto& c : cases) {
        zuvek::test::TempWorkDir work;
        fs::create_directories("target");
        build_zip("target/Game.ZIP", c.entries);
        downloader::process_game_file("target/Game.ZIP", "target");
        EXPECT_EQ(folder_content("target"), c.expected) << c.label;
    }
}

TEST(ProcessGameFile, AnInnerEntryNamedLikeItsFolderStopsTheFlattening) {
    zuvek::test::TempWorkDir work;
    zuvek::test::ConsoleCapture console;
    fs::create_directories("target");
    build_zip("target/game.zip", {{"Game/Game", "same name"}});
    downloader::process_game_file("target/game.zip", "target");
    EXPECT_EQ(folder_content("target"), (Files{{"Game/", ""}, {"Game/Game", "same name"}}));
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.lines()[0].starts_with(
        "[Downloader] Не удалось автоматически развернуть вложенную папку: "))
        << console.lines()[0];
}

TEST(ProcessGameFile, FilesBesideTheArchiveKeepTheWrapper) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("target");
    write_file("target/notes.txt", "n");
    build_zip("target/game.zip", {{"Game/game.exe", "g"}});
    downloader::process_game_file("target/game.zip", "target");
    EXPECT_EQ(folder_content("target"),
              (Files{{"notes.txt", "n"}, {"Game/", ""}, {"Game/game.exe", "g"}}));
}

TEST(ProcessGameFile, ExecutablesStayAndOtherFilesAreRefused) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("target");
    write_file("target/GAME.EXE", "MZ");
    downloader::process_game_file("target/GAME.EXE", "target");
    EXPECT_EQ(read_file("target/GAME.EXE"), "MZ");

    for (const std::string name : {"installer", "game.rar", "game.zip.part"}) {
        write_file("target/" + name, "data");
        try {
            downloader::process_game_file("target/" + name, "target");
            ADD_FAILURE() << name << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), downloader::UNSUPPORTED_FORMAT_TEXT);
        }
        EXPECT_FALSE(fs::exists("target/" + name)) << name;
    }
}

TEST(ProcessGameFile, ACorruptArchiveStaysForInspection) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("target");
    write_file("target/game.zip", "PK but not really");
    EXPECT_THROW(downloader::process_game_file("target/game.zip", "target"), std::runtime_error);
    EXPECT_TRUE(fs::exists("target/game.zip"));
}

}  // namespace
