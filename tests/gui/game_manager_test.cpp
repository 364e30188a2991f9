#include "app/utils/game_manager.h"

#include <gtest/gtest.h>
#include <QtGlobal>

#include <cstdlib>
#include <fstream>

#include "gui_support/dialog_recorder.h"
#include "platform/utf8_path.h"
#include "support/https_server.h"
#include "support/start_recorder.h"

namespace {

namespace fs = std::filesystem;
namespace game_manager = zuvek::game_manager;
using zuvek::test::RecordedDialog;
using Lines = std::vector<std::string>;

const std::string CLOSING_LINE(41, '-');

struct File {
    std::string name;
    std::uintmax_t size;
};

void make_files(const fs::path& folder, const std::vector<File>& files) {
    for (const auto& file : files) {
        const auto path = folder / zuvek::path_from_utf8(file.name);
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).close();
        fs::resize_file(path, file.size);  // sparse: sizes cost no disk
    }
}

struct ChoiceCase {
    std::string label;
    std::vector<File> files;
    std::size_t found;
    std::string selected;
};

TEST(ChooseExecutable, KeywordsSizesAndFallback) {
    const std::vector<ChoiceCase> cases = {
        {"game beside helpers",
         {{"Game.exe", 800'000'000},
          {"UnityCrashHandler64.exe", 900'000'000},
          {"Uninstall.exe", 5000},
          {"unins000.exe", 2000},
          {"readme.txt", 999'999'999}},
         4,
         "Game.exe"},
        {"a smaller unins000 loses on size",
         {{"unins000.exe", 10}, {"Game.exe", 20}},
         2,
         "Game.exe"},
        {"only helpers: the larger of all",
         {{"setup.exe", 100}, {"config.exe", 300}},
         2,
         "config.exe"},
        {"case is ignored", {{"GAME.EXE", 1}}, 1, "GAME.EXE"},
        {"keywords inside words",
         {{"GameInstaller.exe", 900},
          {"reinstall.exe", 800},
          {"Configurator.exe", 700},
          {"Doctor.exe", 600},
          {"play.exe", 1}},
         5,
         "play.exe"},
        {"sub-folders are not searched", {{"bin/game.exe", 100}}, 0, ""},
        {"a folder named like an executable",
         {{"data.exe/file", 100}, {"run.exe", 1}},
         1,
         "run.exe"},
        {"nothing at all", {}, 0, ""},
    };
    for (const auto& c : cases) {
        zuvek::test::TempWorkDir work;
        fs::create_directories("game");
        make_files("game", c.files);
        const auto executables = game_manager::list_executables("game");
        EXPECT_EQ(executables.size(), c.found) << c.label;
        if (executables.empty())
            continue;
        EXPECT_EQ(zuvek::utf8_path(game_manager::choose_executable(executables).filename()),
                  c.selected)
            << c.label;
    }
}

TEST(ChooseExecutable, EqualSizesKeepTheirOrder) {
    zuvek::test::TempWorkDir work;
    make_files(".", {{"a.exe", 10}, {"b.exe", 10}, {"small.exe", 1}});
    EXPECT_EQ(game_manager::choose_executable({"a.exe", "small.exe", "b.exe"}), "a.exe");
    EXPECT_EQ(game_manager::choose_executable({"small.exe", "b.exe", "a.exe"}), "b.exe");
}

class PlayGame : public ::testing::Test {
  protected:
    Lines play(const std::string& title) {
        Lines lines;
        game_manager::play_game(title, [&](const std::string& line) { lines.push_back(line); });
        return lines;
    }
    static Lines expected(const std::string& title, Lines rest) {
        rest.insert(rest.begin(), "--- Попытка запуска игры: '" + title + "' ---");
        return rest;
    }

    zuvek::test::TempWorkDir work_;
    zuvek::test::DialogRecorder dialogs_;
};

TEST_F(PlayGame, StartsTheChosenProgramInItsFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "the recording game is a shell script that writes to POSIX paths; the Windows "
                    "road test starts a real Windows game";
#endif
    const auto folder = fs::absolute("library/Half Life");
    fs::create_directories(folder);
    zuvek::test::write_start_recorder(folder / "Game.exe", fs::absolute("marker"), true, 99, 4096);
    zuvek::test::write_start_recorder(folder / "UnityCrashHandler64.exe",
                                      fs::absolute("crash-marker"), true, 99, 8192);
    fs::create_directories(folder / "bin");
    const auto lines = play("Half: Life?");
    EXPECT_EQ(lines, expected("Half: Life?", {"Найдено EXE файлов: 2", "Выбран файл: Game.exe",
                                              "Команда на запуск отправлена.", CLOSING_LINE}));
    EXPECT_EQ(zuvek::test::wait_for_start_record("marker"),
              (Lines{folder.string(), "", "fd-closed"}));
    EXPECT_FALSE(fs::exists("crash-marker"));
    EXPECT_EQ(dialogs_.count(), 0u);
}

TEST_F(PlayGame, MissingFolder) {
    EXPECT_EQ(play("Half: Life?"), expected("Half: Life?", {"Папка игры не существует."}));
    EXPECT_EQ(dialogs_.dialogs(),
              (std::vector<RecordedDialog>{
                  {"error", "Ошибка",
                   QString::fromStdString("Папка игры не найдена: " +
                                          (fs::path("library") / "Half Life").string())}}));
}

TEST_F(PlayGame, NoExecutable) {
    const fs::path folder = zuvek::path_from_utf8("library/Игра");
    fs::create_directories(folder / "bin");
    make_files(folder, {{"bin/game.exe", 10}});
    EXPECT_EQ(play("Игра"),
              expected("Игра", {"Найдено EXE файлов: 0", "EXE файлы не найдены.", CLOSING_LINE}));
    EXPECT_EQ(dialogs_.dialogs(),
              (std::vector<RecordedDialog>{
                  {"error", "Ошибка", "Не удалось найти подходящий .exe файл для запуска!"}}));
}

TEST_F(PlayGame, UnreadableSize) {
#ifdef _WIN32
    GTEST_SKIP() << "the unreadable size comes from a dangling symbolic link, which MinGW's C++ "
                    "library does not make on Windows";
#endif
    fs::create_directories("library/Game");
    fs::create_symlink("nowhere", "library/Game/game.exe");
    const auto lines = play("Game");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Найдено EXE файлов: 1");
    EXPECT_TRUE(lines[2].starts_with("Ошибка при поиске EXE: ")) << lines[2];
    // The log keeps the file system's own words; the dialog says first what they mean.
    const auto reason = lines[2].substr(std::string("Ошибка при поиске EXE: ").size());
    EXPECT_TRUE(reason.starts_with("filesystem error: ")) << reason;
    EXPECT_EQ(dialogs_.dialogs(),
              (std::vector<RecordedDialog>{
                  {"error", "Ошибка доступа",
                   QString::fromStdString("Не удалось прочитать папку игры: Файл или папка не "
                                          "найдены (" +
                                          reason + ")")}}));
}

// A program that cannot be started is told once, in the log and in the dialog, and the log never
// claims the start was sent.
TEST_F(PlayGame, FailedStart) {
#ifdef _WIN32
    GTEST_SKIP() << "both refusals are the POSIX start's own (a file that is no program, wine "
                    "missing from the PATH); Windows refuses such a file itself";
#endif
    struct Case {
        std::string label;
        std::string content;
        std::string path;  // the PATH while the game starts
        std::string reason;
    };
    fs::create_directories("no-tools");
    const std::vector<Case> cases = {
        {"not a program", "just a text file\n", std::getenv("PATH"), "не является программой"},
        {"Windows program without wine", std::string("MZ\x90\0", 4),
         fs::absolute("no-tools").string(), "нужен wine, а он не установлен"},
    };
    const std::string previous_path = std::getenv("PATH");
    for (const auto& c : cases) {
        fs::create_directories("library/Game");
        std::ofstream("library/Game/game.exe", std::ios::binary) << c.content;
        qputenv("PATH", c.path.c_str());
        const auto lines = play("Game");
        qputenv("PATH", previous_path.c_str());

        ASSERT_EQ(lines.size(), 5u) << c.label;
        EXPECT_EQ(lines[2], "Выбран файл: game.exe") << c.label;
        EXPECT_TRUE(lines[3].starts_with("ОШИБКА запуска: ")) << lines[3];
        EXPECT_NE(lines[3].find(c.reason), std::string::npos) << lines[3];
        EXPECT_EQ(lines[4], CLOSING_LINE) << c.label;
        const auto reason = lines[3].substr(std::string("ОШИБКА запуска: ").size());
        EXPECT_EQ(dialogs_.dialogs().back(),
                  (RecordedDialog{"error", "Ошибка запуска",
                                  QString::fromStdString("Не удалось запустить: " + reason)}))
            << c.label;
    }
    EXPECT_EQ(dialogs_.count(), cases.size());
}

TEST_F(PlayGame, TitlesWithoutAFolderOfTheirOwnAreRefused) {
    fs::create_directories("library");
    make_files("library", {{"run.exe", 10}});  // what "..", "." or "" would point into
    for (const std::string title : {"..", "?", "CON", "Game."}) {
        EXPECT_EQ(play(title), expected(title, {})) << title;
    }
    ASSERT_EQ(dialogs_.count(), 4u);
    for (const auto& dialog : dialogs_.dialogs()) {
        EXPECT_EQ(dialog.kind, "error");
        EXPECT_EQ(dialog.title, "Ошибка");
    }
}

TEST_F(PlayGame, LinesGoToTheConsoleWithoutALogCallback) {
    zuvek::test::ConsoleCapture console;
    game_manager::play_game("Game");
    EXPECT_EQ(console.lines(), expected("Game", {"Папка игры не существует."}));
}

}  // namespace
