#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "app/launcher.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/screen_test.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/start_recorder.h"
#include "support/zip_builder.h"

// The main window's members for installed games, as the screens call them.
namespace zuvek {
namespace {

namespace fs = std::filesystem;

using LauncherGamesTest = test::OfflineWindowTest;

TEST_F(LauncherGamesTest, RecordAndFoldersThroughTheWindow) {
    EXPECT_EQ(app->_get_versions_file_path(),
              (fs::path("library") / "installed_versions.json").string());
    EXPECT_TRUE(app->_load_installed_versions().empty());
    EXPECT_FALSE(app->is_game_installed("Half: Life?"));
    fs::create_directories("library/Half Life");
    EXPECT_TRUE(app->is_game_installed("Half: Life?"));
    app->_save_installed_version("Half: Life?", "1.2");
    EXPECT_EQ(app->_load_installed_versions(), Launcher::json({{"Half: Life?", "1.2"}}));
    EXPECT_EQ(test::read_file("library/installed_versions.json"),
              "{\n    \"Half: Life?\": \"1.2\"\n}");
}

TEST_F(LauncherGamesTest, PlayGameLogsWithTimeStampsToConsoleAndFile) {
#ifdef _WIN32
    GTEST_SKIP() << "the recording game is a shell script that writes to POSIX paths; the Windows "
                    "road test starts a real Windows game";
#endif
    const auto folder = fs::absolute("library/Game");
    fs::create_directories(folder);
    test::write_start_recorder(folder / "Game.exe", fs::absolute("marker"));
    app->play_game("Game");
    EXPECT_EQ(test::wait_for_start_record("marker").front(), folder.string());
    const std::regex stamped(R"(\[\d\d:\d\d:\d\d\] (.*))");
    std::vector<std::string> messages;
    for (const auto& line : console.lines()) {
        std::smatch match;
        if (std::regex_match(line, match, stamped))
            messages.push_back(match[1]);
    }
    const std::vector<std::string> expected = {
        "--- Попытка запуска игры: 'Game' ---", "Найдено EXE файлов: 1", "Выбран файл: Game.exe",
        "Команда на запуск отправлена.", std::string(41, '-')};
    EXPECT_EQ(messages, expected);
    const auto log = test::read_file("library/launcher_debug.log");
    for (const auto& message : expected)
        EXPECT_NE(log.find("] " + message + "\n"), std::string::npos) << message;
    EXPECT_EQ(dialogs.count(), 0u);
}

}  // namespace
}  // namespace zuvek
