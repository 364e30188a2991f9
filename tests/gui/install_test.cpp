#include <gtest/gtest.h>
#include <QRegularExpression>
#include <filesystem>
#include <memory>

#include "app/state.h"
#include "app/utils/game_manager.h"
#include "core/downloader.h"
#include "core/game_registry.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "library_fixture.h"
#include "support/files.h"
#include "support/hostile_replies.h"
#include "support/zip_builder.h"

// Installing and updating games through the real download worker, from the library's buttons
// and through the window's install_game.
namespace zuvek {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::RecordedDialog;

const std::string PACKAGE_FILE(1 << 20, 'x');
const QRegularExpression PROGRESS_TEXT(R"(^⏬ \d+\.\d/1\.0MB \(\d+%\) \| \d+\.\dMB/s$)");

json game(long long id, const std::string& title, const std::string& version) {
    return {{"id", id}, {"title", title}, {"version", version}};
}

test::LibraryServer::Package zip_package(
    const std::string& file_name, const std::vector<std::pair<std::string, std::string>>& entries) {
    return {200, "attachment; filename=\"" + file_name + "\"", test::zip_bytes(entries)};
}

RecordedDialog install_question(const std::string& title, const std::string& version,
                                const std::string& folder) {
    const auto path = fs::current_path() / "library" / fs::path(folder);
    return {"question", "Установка",
            QString::fromStdString("Установить игру '" + title + "' v" + version + " в папку:\n" +
                                   path.string() + "?")};
}

RecordedDialog refusal(const std::string& title) {
    return {"error", "Ошибка",
            QString::fromStdString("Название игры '" + title +
                                   "' нельзя использовать как имя папки на диске.")};
}

RecordedDialog success(const std::string& title) {
    return {"info", "Успех", QString::fromStdString("Игра '" + title + "' успешно установлена!")};
}

// How a direct install ended: how often the finish callback ran, how many dialogs had come up
// by then, and every progress text.
struct Ending {
    int finished = 0;
    std::size_t dialogs_at_finish = 0;
    std::vector<std::string> progress;
};

class InstallTest : public test::LibraryFixture {
  protected:
    // Calls the window's install_game with callbacks that fill `ending`.
    void install(const std::string& title, const std::string& version, long long game_id = 1) {
        app->install_game(
            game_id, title, version,
            [this] {
                ++ending->finished;
                ending->dialogs_at_finish = dialogs.count();
            },
            [this](const std::string& text) { ending->progress.push_back(text); });
    }
    bool wait_for_finish() {
        return test::wait_until([this] { return ending->finished > 0; }) &&
               test::wait_for_posted(*app);
    }
    std::size_t downloads(long long game_id = 1) const {
        return server.requests_for("/games/" + std::to_string(game_id) + "/download/");
    }

    std::shared_ptr<Ending> ending = std::make_shared<Ending>();
};

TEST_F(InstallTest, FirstInstallFromTheLibrary) {
    const json library = json::array({game(1, "Game", "1.0")});
    server.set_library(library);
    server.set_package(
        1, zip_package("Game.zip", {{"Game/Game.exe", PACKAGE_FILE}, {"Game/readme.txt", "hi"}}));
    state::set_games({});
    show_library();
    QPointer<QPushButton> button = status_button("Game");
    ASSERT_EQ(button->text(), "▼ Скачать");
    auto text_at_success = std::make_shared<QString>();
    dialogs.on_dialog([this, text_at_success](const RecordedDialog& dialog) {
        if (dialog.title == "Успех" && status_button("Game"))
            *text_at_success = status_button("Game")->text();
    });
    server.hold_packages();
    dialogs.queue_answer(true);

    button->click();
    EXPECT_EQ(button->text(), "⏳ Подключение...");
    EXPECT_FALSE(button->isEnabled());
    ASSERT_TRUE(test::wait_until([&] {
        return button && PROGRESS_TEXT.match(button->text()).hasMatch();
    })) << (button ? button->text().toStdString() : "the card is gone");
    EXPECT_FALSE(button->isEnabled());
    // Above the line of text: a progress text may fill the button's whole width.
    EXPECT_EQ(test::pixel_at(button, QPoint(button->width() - 4, 3)), QColor("#555555"));
    server.release();

    ASSERT_TRUE(wait_for_status("Game", "► Играть"));
    EXPECT_EQ(*text_at_success, downloader::UNPACKING_TEXT);
    EXPECT_EQ(dialogs.dialogs(), (std::vector<RecordedDialog>{
                                     install_question("Game", "1.0", "Game"), success("Game")}));
    EXPECT_EQ(test::folder_content("library/Game"),
              (test::FolderContent{{"Game.exe", PACKAGE_FILE}, {"readme.txt", "hi"}}));
    EXPECT_EQ(game_registry::load_installed_versions(), json({{"Game", "1.0"}}));
    EXPECT_EQ(state::games(), api::game_records(library));
    EXPECT_TRUE(status_button("Game")->isEnabled());
}

TEST_F(InstallTest, DeclinedFirstInstallLeavesAnEmptyFolderOfferedAsUpdate) {
    server.set_library(json::array({game(1, "Game", "1.0")}));
    show_library();
    dialogs.queue_answer(false);
    status_button("Game")->click();
    ASSERT_TRUE(wait_for_status("Game", "↻ Обновить (v1.0)"));
    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<RecordedDialog>{install_question("Game", "1.0", "Game")}));
    EXPECT_TRUE(fs::is_directory("library/Game"));
    EXPECT_TRUE(fs::is_empty("library/Game"));
    EXPECT_EQ(downloads(), 0u);
    EXPECT_TRUE(game_registry::load_installed_versions().empty());
}

TEST_F(InstallTest, UpdateAsksTwiceAndLeavesOnlyTheNewFiles) {
    install_locally("Game", "1.0", {{"old.txt", "old"}, {"Game.exe", "old game"}});
    server.set_library(json::array({game(1, "Game", "1.1")}));
    server.set_package(
        1, zip_package("Game-1.1.zip", {{"Game.exe", "new game"}, {"data/level.txt", "1"}}));
    show_library();
    dialogs.queue_answer(true);
    dialogs.queue_answer(true);
    status_button("Game")->click();
    ASSERT_TRUE(wait_for_status("Game", "► Играть"));
    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<RecordedDialog>{
                  {"question", "Обновление",
                   "Доступна новая версия '1.1' (Текущая: 1.0).\nОбновить игру?"},
                  install_question("Game", "1.1", "Game"),
                  success("Game"),
              }));
    EXPECT_EQ(
        test::folder_content("library/Game"),
        (test::FolderContent{{"Game.exe", "new game"}, {"data/", ""}, {"data/level.txt", "1"}}));
    EXPECT_EQ(game_registry::load_installed_versions(), json({{"Game", "1.1"}}));
}

TEST_F(InstallTest, EndingsWithoutDownload) {
    struct EndingCase {
        std::string label;
        std::string offered;
        std::vector<bool> answers;
        std::vector<RecordedDialog> dialogs;
    };
    const std::vector<EndingCase> cases = {
        {"nothing newer",
         "1.0",
         {},
         {{"info", "Информация", "У вас уже установлена последняя версия этой игры."}}},
        {"older on the server",
         "0.9",
         {},
         {{"info", "Информация", "У вас уже установлена последняя версия этой игры."}}},
        {"update declined",
         "1.1",
         {false},
         {{"question", "Обновление",
           "Доступна новая версия '1.1' (Текущая: 1.0).\nОбновить игру?"}}},
        {"update confirmed, install declined",
         "1.1",
         {true, false},
         {{"question", "Обновление", "Доступна новая версия '1.1' (Текущая: 1.0).\nОбновить игру?"},
          install_question("Game", "1.1", "Game")}},
    };
    for (const auto& c : cases) {
        fs::remove_all("library");
        install_locally("Game", "1.0", {{"Game.exe", "game"}});
        const auto dialogs_before = dialogs.count();
        ending = std::make_shared<Ending>();
        for (bool answer : c.answers)
            dialogs.queue_answer(answer);
        install("Game", c.offered);
        ASSERT_TRUE(wait_for_finish()) << c.label;
        const auto all = dialogs.dialogs();
        EXPECT_EQ(std::vector<RecordedDialog>(all.begin() + dialogs_before, all.end()), c.dialogs)
            << c.label;
        EXPECT_EQ(ending->finished, 1) << c.label;
        EXPECT_EQ(ending->dialogs_at_finish, all.size()) << c.label;
        const bool removed = c.answers.size() == 2;
        const test::FolderContent left =
            removed ? test::FolderContent{} : test::FolderContent{{"Game.exe", "game"}};
        EXPECT_EQ(test::folder_content("library/Game"), left) << c.label;
        EXPECT_EQ(game_registry::load_installed_versions(), json({{"Game", "1.0"}})) << c.label;
    }
    EXPECT_EQ(downloads(), 0u);
}

TEST_F(InstallTest, ResponseWithoutFileNameIsRemovedAsUnsupported) {
    server.set_package(1, {200, "attachment", "MZ not named"});
    dialogs.queue_answer(true);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<RecordedDialog>{
                  install_question("Game", "1.0", "Game"),
                  {"error", "Ошибка установки", downloader::UNSUPPORTED_FORMAT_TEXT}}));
    EXPECT_EQ(ending->finished, 1);
    EXPECT_EQ(ending->dialogs_at_finish, 2u);
    EXPECT_TRUE(fs::is_directory("library/Game"));
    EXPECT_TRUE(fs::is_empty("library/Game")) << "the file \"installer\" stayed";
    EXPECT_TRUE(game_registry::load_installed_versions().empty());
}

TEST_F(InstallTest, APackageLargerThanTheFreeSpaceIsRefusedBeforeUnpacking) {
    const auto package = zip_package("Game.zip", {{"Game/Game.exe", PACKAGE_FILE}, {"x", "hi"}});
    server.set_package(1, package);
    // The download keeps its reserve free; the package itself then leaves almost nothing.
    downloader::UnpackingEnvironment nearly_full;
    nearly_full.free_space = [size = package.body.size()](const fs::path&) {
        std::error_code missing;
        const bool whole = fs::file_size("library/Game/Game.zip", missing) == size && !missing;
        return whole ? std::uintmax_t{(1 << 20) - 1} : downloader::FREE_SPACE_RESERVE + size;
    };
    downloader::set_unpacking_environment(nearly_full);
    dialogs.queue_answer(true);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    downloader::set_unpacking_environment({});
    EXPECT_EQ(dialogs.dialogs(), (std::vector<RecordedDialog>{
                                     install_question("Game", "1.0", "Game"),
                                     {"error", "Ошибка установки",
                                      "Недостаточно места на диске: нужно 2 МБ, свободно 0 МБ"}}));
    EXPECT_EQ(test::folder_content("library/Game"),
              (test::FolderContent{{"Game.zip", package.body}}));
    EXPECT_TRUE(game_registry::load_installed_versions().empty());
}

TEST_F(InstallTest, APackageRedirectedToPlainHttpIsNotInstalled) {
    const auto package = zip_package("Game.zip", {{"Game.exe", PACKAGE_FILE}});
    test::PlainHttpServer plain([package](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Disposition", package.content_disposition);
        res.set_content(package.body, "application/zip");
    });
    server.set_package_redirect(1, plain.origin() + "/Game.zip");
    dialogs.queue_answer(true);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    EXPECT_EQ(
        dialogs.dialogs(),
        (std::vector<RecordedDialog>{
            install_question("Game", "1.0", "Game"),
            {"error", "Ошибка сети",
             QString::fromStdString("Не удалось связаться с сервером: Сервер перенаправил "
                                    "запрос на " +
                                    plain.origin() + "/Game.zip, а разрешён только https")}}));
    EXPECT_EQ(plain.request_count(), 0u);
    EXPECT_TRUE(fs::is_empty("library/Game"));
    EXPECT_TRUE(game_registry::load_installed_versions().empty());
}

TEST_F(InstallTest, RefusedPackageRequestIsANetworkError) {
    server.set_package(1, {403, "", ""});
    dialogs.queue_answer(true);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    const std::string failure =
        "403 Client Error: Forbidden for url: " + server.https().origin() + "/games/1/download/";
    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<RecordedDialog>{
                  install_question("Game", "1.0", "Game"),
                  {"error", "Ошибка сети",
                   QString::fromStdString("Не удалось связаться с сервером: " + failure)}}));
    EXPECT_EQ(ending->finished, 1);
    EXPECT_EQ(ending->dialogs_at_finish, 2u);
    EXPECT_TRUE(fs::is_empty("library/Game"));
    const std::string logged = "[GameManager] Запрос потока скачивания для Game...";
    EXPECT_NE(
        test::read_file("library/launcher_debug.log").find("] " + logged + test::LOG_LINE_END),
        std::string::npos);
    const auto lines = console.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& line) { return line.ends_with(logged); }));
}

// Without a finish callback of its own the window shows the library again.
TEST_F(InstallTest, TitleWithRemovedCharactersInstallsIntoItsCleanFolder) {
    const json library = json::array({game(4, "Half: Life?", "1.0")});
    server.set_library(library);
    server.set_package(4, zip_package("HalfLife.zip", {{"hl.exe", PACKAGE_FILE}}));
    dialogs.queue_answer(true);
    std::vector<std::string> progress;
    app->install_game(4, "Half: Life?", "1.0", {},
                      [&progress](const std::string& text) { progress.push_back(text); });
    ASSERT_TRUE(wait_for_status("Half: Life?", "► Играть"));
    EXPECT_EQ(dialogs.dialogs(),
              (std::vector<RecordedDialog>{install_question("Half: Life?", "1.0", "Half Life"),
                                           success("Half: Life?")}));
    EXPECT_EQ(test::folder_content("library/Half Life"),
              (test::FolderContent{{"hl.exe", PACKAGE_FILE}}));
    EXPECT_EQ(game_registry::load_installed_versions(), json({{"Half: Life?", "1.0"}}));
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(PROGRESS_TEXT.match(QString::fromStdString(progress.front())).hasMatch())
        << progress.front();
    EXPECT_EQ(progress.back(), downloader::UNPACKING_TEXT);
}

TEST_F(InstallTest, GameFolderThatCannotBeMadeIsAnError) {
    test::write_file("library", "a file where the folder should be");
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().kind, "error");
    EXPECT_EQ(shown.front().title, "Ошибка");
    EXPECT_TRUE(shown.front().message.startsWith("Не удалось создать папку игры: "))
        << shown.front().message.toStdString();
    EXPECT_EQ(ending->finished, 1);
    EXPECT_EQ(ending->dialogs_at_finish, 1u);
    EXPECT_EQ(downloads(), 0u);
}

TEST_F(InstallTest, UnusableTitlesAreRefusedBeforeAnyFolder) {
    for (const std::string title : {"..", "?", "CON", "Игра.", "::", "Installed_Versions.JSON",
                                    "LAUNCHER_DEBUG.LOG", "INSTAL~1.JSO"}) {
        const auto dialogs_before = dialogs.count();
        ending = std::make_shared<Ending>();
        install(title, "1.0");
        ASSERT_TRUE(wait_for_finish()) << title;
        const auto shown = dialogs.dialogs();
        ASSERT_EQ(shown.size(), dialogs_before + 1) << title;
        EXPECT_EQ(shown.back(), refusal(title));
        EXPECT_EQ(ending->finished, 1) << title;
        EXPECT_EQ(ending->dialogs_at_finish, dialogs_before + 1) << title;
        EXPECT_FALSE(fs::exists("library")) << title;
    }
    EXPECT_EQ(downloads(), 0u);
}

// Before, the record read as an installed game without a version: its card offered an update,
// and confirming it deleted the record and put a game folder in its place.
TEST_F(InstallTest, AGameNamedLikeTheLaunchersOwnFileCannotTakeItsPlace) {
    install_locally("Игра", "1.0");
    test::write_file("library/launcher_debug.log", "[12:00:00] log line\n");
    const auto record = test::read_file("library/installed_versions.json");
    server.set_library(json::array(
        {game(1, "installed_versions.json", "2.0"), game(2, "launcher_debug.log", "2.0")}));
    for (const std::string title : {"installed_versions.json", "launcher_debug.log"}) {
        show_library();
        QPushButton* button = status_button(QString::fromStdString(title));
        ASSERT_NE(button, nullptr) << title;
        EXPECT_EQ(button->text(), "▼ Скачать") << title;
        const auto dialogs_before = dialogs.count();
        button->click();
        ASSERT_TRUE(wait_for_dialogs(dialogs_before + 1)) << title;
        EXPECT_EQ(dialogs.dialogs().back(), refusal(title));
        ASSERT_TRUE(wait_for_status(QString::fromStdString(title), "▼ Скачать")) << title;
    }
    EXPECT_EQ(test::read_file("library/installed_versions.json"), record);
    EXPECT_EQ(test::read_file("library/launcher_debug.log"), "[12:00:00] log line\n");
    EXPECT_EQ(downloads(1) + downloads(2), 0u);
}

// A redraw discards the running install's card. Before, the new card offered "↻ Обновить", and
// confirming it removed the folder under the running download and started a second one.
TEST_F(InstallTest, ARedrawWhileTheInstallRunsShowsItBusyAndASecondRunIsRefused) {
    server.set_library(json::array({game(1, "Game", "1.0")}));
    server.set_package(1, zip_package("Game.zip", {{"Game.exe", PACKAGE_FILE}}));
    show_library();
    server.hold_packages();
    dialogs.queue_answer(true);
    QPointer<QPushButton> first = status_button("Game");
    first->click();
    ASSERT_TRUE(test::wait_until([&] {
        return first && PROGRESS_TEXT.match(first->text()).hasMatch();
    })) << "the download did not start";

    show_library();
    QPushButton* redrawn = status_button("Game");
    EXPECT_EQ(redrawn->text(), "⏳ Установка...");
    EXPECT_FALSE(redrawn->isEnabled());
    EXPECT_EQ(test::pixel_at(redrawn, QPoint(4, 3)), QColor("#555555"));

    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    EXPECT_EQ(dialogs.dialogs(), (std::vector<RecordedDialog>{
                                     install_question("Game", "1.0", "Game"),
                                     {"info", "Информация", "Игра 'Game' уже устанавливается."}}));
    EXPECT_EQ(ending->dialogs_at_finish, 2u);
    EXPECT_EQ(downloads(), 1u);

    server.release();
    ASSERT_TRUE(wait_for_status("Game", "► Играть"));
    EXPECT_EQ(test::folder_content("library/Game"),
              (test::FolderContent{{"Game.exe", PACKAGE_FILE}}));
    EXPECT_EQ(game_registry::load_installed_versions(), json({{"Game", "1.0"}}));
    EXPECT_EQ(downloads(), 1u);
}

// The claim ends with the flow, however it ends: a declined install can be started again.
TEST_F(InstallTest, AnEndedInstallNoLongerCountsAsRunning) {
    dialogs.queue_answer(false);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    EXPECT_FALSE(game_manager::is_installing("Game"));
    ending = std::make_shared<Ending>();
    dialogs.queue_answer(false);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    EXPECT_EQ(dialogs.dialogs().back().title, "Обновление");
}

// The HTTP client's words alone meant nothing to a Russian reader. How it words a connection
// closed mid-body depends on where the TLS layer notices.
TEST_F(InstallTest, ACutDownloadIsToldInRussianWithTheClientsWordsKept) {
    test::LibraryServer::Package package = zip_package("Game.zip", {{"Game.exe", PACKAGE_FILE}});
    package.cut_after_half = true;
    server.set_package(1, package);
    dialogs.queue_answer(true);
    install("Game", "1.0");
    ASSERT_TRUE(wait_for_finish());
    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back().title, "Ошибка установки");
    const QRegularExpression told(
        R"(^(Соединение прервано: сервер передал не весь файл \(transfer closed with \d+ bytes )"
        R"(remaining to read\)|Соединение с сервером прервано \((Recv|Send) failure: .+\)|)"
        R"(Соединение с сервером прервано \(OpenSSL SSL_read: .+\)|)"
        R"(Соединение с сервером прервано \(Failure when receiving data from the peer\))$)");
    EXPECT_TRUE(told.match(shown.back().message).hasMatch()) << shown.back().message.toStdString();
}

}  // namespace
}  // namespace zuvek
