#include "core/game_registry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/utf8_path.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/zip_builder.h"

namespace {

namespace fs = std::filesystem;
using zuvek::test::read_file;
using zuvek::test::write_file;
namespace registry = zuvek::game_registry;
using nlohmann::json;
// A version's pieces as the numbers they write.
using Pieces = std::vector<std::string>;

Pieces pieces_of(const json& version) {
    Pieces texts;
    for (const auto& piece : registry::parse_ver(version))
        texts.push_back(piece.text());
    return texts;
}

TEST(ParseVer, ReadsPiecesOrFallsBackToZeroZero) {
    const std::vector<std::pair<json, Pieces>> cases = {
        {"1", {"1"}},
        {"1.0", {"1", "0"}},
        {"1.2.3", {"1", "2", "3"}},
        {"01.2", {"1", "2"}},
        {"1.01", {"1", "1"}},
        {" 1 . +2 ", {"1", "2"}},
        {"-1.2", {"-1", "2"}},
        {"-0.000", {"0", "0"}},
        {"1.0-beta", {"0", "0"}},
        {"1.0b", {"0", "0"}},
        {"beta", {"0", "0"}},
        {"", {"0", "0"}},
        {"1..0", {"0", "0"}},
        {"2.", {"0", "0"}},
        {".1", {"0", "0"}},
        {"1.+", {"0", "0"}},
        {"1.- 2", {"0", "0"}},
        {"99999999999999999999", {"99999999999999999999"}},
        {"2.000123456789012345678901234567890", {"2", "123456789012345678901234567890"}},
        {" -0000000000000000000009223372036854775809 ", {"-9223372036854775809"}},
        {nullptr, {"0", "0"}},
        {1.5, {"0", "0"}},
        {json::array({1, 2}), {"0", "0"}},
    };
    for (const auto& [version, pieces] : cases) {
        EXPECT_EQ(pieces_of(version), pieces) << version.dump();
    }
}

TEST(ParseVer, NewerMeansStrictlyGreater) {
    struct Case {
        json candidate;
        json installed;
        bool newer;
    };
    const std::vector<Case> cases = {
        {"1.0", "1", true},
        {"1", "1.0", false},
        {"1.0.0", "1.0", true},
        {"1.10", "1.9", true},
        {"1.9", "1.10", false},
        {"2", "1.99", true},
        {"01.2", "1.2", false},
        {"1.2", "01.2", false},
        {"1.01", "1.1", false},
        {"1.0-beta", "0.0", false},
        {"", "0.0", false},
        {"1..0", "0.0", false},
        {nullptr, "0.0", false},
        {"0.1", "0.0", true},
        {"1.0", "1.0-beta", true},
        // Pieces longer than any machine integer compare as the numbers they write.
        {"1.100000000000000000000", "1.99999999999999999999", true},
        {"1.99999999999999999999", "1.100000000000000000000", false},
        {"1.99999999999999999999", "1.99999999999999999998", true},
        {"000000000000000000000000001", "1", false},
        {"1", "000000000000000000000000001", false},
        {"-1", "-2", true},
        {"-10", "-9", false},
        {"-99999999999999999999", "-100000000000000000000", true},
        {"-0", "0", false},
        {"0", "-1", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry::is_newer(c.candidate, c.installed), c.newer)
            << c.candidate.dump() << " vs " << c.installed.dump();
    }
}

TEST(CleanTitle, RemovesOnlyTheNineCharacters) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Half: Life?", "Half Life"},
        {"Игра", "Игра"},
        {"A/B: C", "AB C"},
        {"a\\/*?:\"<>|b", "ab"},
        {" Dots. and, spaces! ", " Dots. and, spaces! "},
        {"MiXeD 123 — №1", "MiXeD 123 — №1"},
    };
    for (const auto& [title, cleaned] : cases) {
        EXPECT_EQ(registry::clean_title(title), cleaned) << title;
    }
    EXPECT_EQ(registry::_get_game_dir("Half: Life?"), fs::path("library") / "Half Life");
    EXPECT_EQ(registry::_get_game_dir("Игра"), fs::path("library") / zuvek::path_from_utf8("Игра"));
}

TEST(CleanTitle, TitlesThatNameNoFolderOfTheirOwnAreUnusable) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"Игра", true},   {"Half: Life?", true}, {"..a", true},       {"CONSOLE", true},
        {"COM0", true},   {"LPT10", true},       {"A.B", true},       {"", false},
        {"???", false},   {".", false},          {"..", false},       {"/..", false},
        {"Game.", false}, {"Game ", false},      {"a:.", false},      {"CON", false},
        {"con", false},   {"Nul.txt", false},    {"aux .zip", false}, {"prn.tar.gz", false},
        {"COM1", false},  {"com9", false},       {"LPT1", false},     {"lpt5.exe", false},
    };
    for (const auto& [title, usable] : cases) {
        EXPECT_EQ(registry::is_usable_title(title), usable) << "'" << title << "'";
    }
}

// A game folder of such a name would be the launcher's own file, and an update removes it.
TEST(CleanTitle, NamesTheLauncherKeepsInTheLibraryAreUnusableInAnyCase) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"installed_versions.json", false},
        {"Installed_Versions.JSON", false},
        {"installed_versions.json?", false},
        {"installed:_versions.json", false},
        {"launcher_debug.log", false},
        {"LAUNCHER_DEBUG.LOG", false},
        {".zuvek-0123456789abcdef.part", false},
        {".ZUVEK-x.PART", false},
        {"INSTAL~1.JSO", false},
        {"instal~2.jso", false},
        {"IN12AB~1.JSO", false},
        {"LAUNCH~1.LOG", false},
        {"ZUVEK-~1.PAR", false},
        {"installed_versions.json.bak", true},
        {"installed_versions", true},
        {"my installed_versions.json", true},
        {"launcher_debug.log2", true},
        {".zuvek-notes", true},
        {"zuvek-x.part", true},
        {"Doom~2", true},
        {"GAME~1.EXE", true},
        {"INSTAL~X.JSO", true},
        {"~1.JSO", true},
        {"INSTALLE~1.JSON", true},
        {"INSTALLED~1.JSO", true},
    };
    for (const auto& [title, usable] : cases) {
        EXPECT_EQ(registry::is_usable_title(title), usable) << "'" << title << "'";
    }
}

TEST(GameRegistry, InstalledMeansSomethingExistsAtTheFolder) {
    zuvek::test::TempWorkDir work;
    EXPECT_FALSE(registry::is_game_installed("Игра"));
    fs::create_directories(registry::_get_game_dir("Игра"));
    EXPECT_TRUE(registry::is_game_installed("Игра"));
    EXPECT_TRUE(registry::is_game_installed("Иг:ра"));  // shares the folder
    write_file(registry::_get_game_dir("Plain"), "not a folder");
    EXPECT_TRUE(registry::is_game_installed("Plain"));
    EXPECT_EQ(registry::local_version("Игра"), json("0.0"));
}

TEST(GameRegistry, RecordHasTheExactLayout) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("library");
    registry::save_installed_version("Игра", "1.2");
    registry::save_installed_version("Space Run", "1.0");
    EXPECT_EQ(read_file(registry::versions_file_path()),
              "{\n    \"Игра\": \"1.2\",\n    \"Space Run\": \"1.0\"\n}");

    registry::save_installed_version("Игра", "1.3");
    registry::save_installed_version("A:B", "2");
    EXPECT_EQ(read_file(registry::versions_file_path()),
              "{\n    \"Игра\": \"1.3\",\n    \"Space Run\": \"1.0\",\n    \"A:B\": \"2\"\n}");
    EXPECT_EQ(registry::local_version("Игра"), json("1.3"));
    EXPECT_EQ(registry::local_version("AB"), json("0.0"));
    // Nothing but the record is left in the folder: the temporary files were renamed away.
    EXPECT_EQ(std::distance(fs::directory_iterator("library"), fs::directory_iterator()), 1);
}

TEST(GameRegistry, UnreadableRecordsReadAsEmpty) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("library");
    for (const std::string content : {"not json", "[1, 2]", "\"text\"", "{\"a\": ", ""}) {
        write_file(registry::versions_file_path(), content);
        EXPECT_TRUE(registry::load_installed_versions().empty()) << content;
        EXPECT_EQ(registry::local_version("a"), json("0.0")) << content;
    }
    write_file(registry::versions_file_path(), "not json");
    registry::save_installed_version("Игра", "1.0");
    EXPECT_EQ(read_file(registry::versions_file_path()), "{\n    \"Игра\": \"1.0\"\n}");
}

TEST(GameRegistry, AFailedSaveOnlyPrintsALine) {
    zuvek::test::TempWorkDir work;
    zuvek::test::ConsoleCapture console;
    registry::save_installed_version("Игра", "1.0");  // no "library" folder
    EXPECT_FALSE(fs::exists("library"));

    fs::create_directories(registry::versions_file_path());  // a folder where the file belongs
    registry::save_installed_version("Игра", "1.0");
    EXPECT_EQ(std::distance(fs::directory_iterator("library"), fs::directory_iterator()), 1);

    const auto lines = console.lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_TRUE(line.starts_with("Ошибка сохранения версии: ")) << line;
}

// A reader running beside the writer must always find a whole record with every member.
TEST(GameRegistry, ReadersNeverMeetAHalfWrittenRecord) {
    zuvek::test::TempWorkDir work;
    fs::create_directories("library");
    registry::save_installed_version("first", "1.0");
    std::atomic<bool> writing = true;
    std::atomic<int> incomplete_reads = 0;
    std::thread reader([&] {
        while (writing) {
            if (!registry::load_installed_versions().contains("first"))
                ++incomplete_reads;
        }
    });
    for (int i = 0; i < 300; ++i)
        registry::save_installed_version("title " + std::to_string(i % 20), std::to_string(i));
    writing = false;
    reader.join();
    EXPECT_EQ(incomplete_reads, 0);
    EXPECT_EQ(registry::load_installed_versions().size(), 21u);
}

}  // namespace
