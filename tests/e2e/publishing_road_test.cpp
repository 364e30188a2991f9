#include <gtest/gtest.h>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/state.h"
#include "core/api.h"
#include "e2e/road_fixture.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "imaging/imaging.h"
#include "imaging/picture_fetch.h"
#include "support/files.h"
#include "support/picture_server.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr unsigned PROGRAM_MODE = 0100755;

std::string run_recorder(const std::string& title_and_version) {
    return "#!/bin/sh\nprintf '%s\\n%s\\n' '" + title_and_version + "' \"$(pwd)\" > game_ran.txt\n";
}

// A developer publishes through the moderation of an administrator.
class PublishingRoadTest : public test::RoadTest {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        // Cover workers write below the working folder, which the test is about to leave.
        EXPECT_TRUE(test::wait_for_pictures());
    }

    QFrame* card(const QString& title) const {
        for (QFrame* found : app->findChildren<QFrame*>("dashboard_card")) {
            if (test::read_text(found->findChild<QLabel*>("card_title")) == title)
                return found;
        }
        return nullptr;
    }

    // The moderation row whose title line begins with `title`.
    QFrame* row(const QString& title) const {
        for (QFrame* found : app->findChildren<QFrame*>("submission_row")) {
            if (test::read_text(found->findChild<QLabel*>("title_line"))
                    .startsWith(title + " (ID: "))
                return found;
        }
        return nullptr;
    }

    // Through the navigation bar of the library, the first screen after signing in.
    void open_dashboard() {
        ASSERT_TRUE(click_text("Разработчикам"));
        ASSERT_TRUE(test::wait_until([this] { return find<QLabel>("loading_label") == nullptr; }));
        ASSERT_TRUE(test::wait_for_posted(*app));
    }

    void open_panel() {
        ASSERT_TRUE(click_text("Админка"));
        ASSERT_TRUE(test::wait_until([this] { return find<QLabel>("loading_label") == nullptr; }));
        ASSERT_TRUE(test::wait_for_posted(*app));
    }

    bool wait_for_dialog(const test::RecordedDialog& expected) {
        const bool shown = test::wait_until([&] {
            const auto all = dialogs.dialogs();
            return std::find(all.begin(), all.end(), expected) != all.end();
        });
        return shown && test::wait_for_posted(*app);
    }

    fs::path write_file(const std::string& name, const std::string& content) const {
        const fs::path file = work_dir.path() / name;
        test::write_file(file, content);
        return file;
    }

    // Chooses the package for the form's new version and sends it for moderation.
    void submit_new_version(const QString& package) {
        dialogs.queue_file_choice(package);
        click("choose_file_button");
        const std::size_t before = dialogs.count();
        click("submit_button");
        ASSERT_TRUE(wait_for_dialogs(before + 2)) << testing::PrintToString(dialogs.dialogs());
        const auto all = dialogs.dialogs();
        const std::vector<test::RecordedDialog> shown{
            {"info", "Отправка", "Процесс отправки игры начался. Не закрывайте лаунчер."},
            {"info", "Успех", "Игра успешно отправлена на модерацию!"}};
        EXPECT_EQ(std::vector<test::RecordedDialog>(all.end() - 2, all.end()), shown);
        ASSERT_TRUE(wait_for_screen("propose_button"));
    }

    // Signs in as the administrator and approves the pending submission sent as `file_name`.
    void approve_as_admin(const QString& file_name) {
        ASSERT_TRUE(click_text("Выйти"));
        sign_in("admin", "admin123");
        ASSERT_TRUE(click_text("Админка"));
        QFrame* row = nullptr;
        ASSERT_TRUE(test::wait_until([&] {
            for (QFrame* candidate : app->findChildren<QFrame*>("submission_row")) {
                const auto* file_line = candidate->findChild<QLabel*>("file_line");
                if (candidate->isVisible() && file_line &&
                    test::read_text(file_line) == "Файл: " + file_name)
                    row = candidate;
            }
            return row != nullptr;
        })) << "no submission of "
            << file_name.toStdString();
        const std::size_t before = dialogs.count();
        dialogs.queue_answer(true);
        QTest::mouseClick(row->findChild<QPushButton*>("approve_button"), Qt::LeftButton);
        ASSERT_TRUE(wait_for_dialogs(before + 2));
        const auto all = dialogs.dialogs();
        const std::vector<test::RecordedDialog> shown{
            {"question", "Подтверждение",
             "Вы уверены, что хотите ОДОБРИТЬ эту игру?\nОна появится в магазине."},
            {"info", "Готово", "Заявка одобрена"}};
        EXPECT_EQ(std::vector<test::RecordedDialog>(all.end() - 2, all.end()), shown);
        ASSERT_TRUE(click_text("Назад"));
        ASSERT_TRUE(wait_for_screen("library_body"));
    }

    static QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }
};

TEST_F(PublishingRoadTest, DeveloperSubmitsAdministratorApprovesStoreListsIt) {
    open_window();
    sign_in("player", "player123");
    open_dashboard();
    ASSERT_NE(card("Neon Drift (v1.0)"), nullptr);
    ASSERT_NE(card("Neon Drift (v1.1)"), nullptr);
    keep_picture("dashboard");

    // A new game with a cover of its own.
    const fs::path package = work_dir.path() / "road.zip";
    test::build_zip(package, {{"Road Runner/", ""},
                              {"Road Runner/road.exe", "MZ-road"},
                              {"Road Runner/data/level.txt", "1"}});
    const std::string cover = test::encode_picture(QColor(200, 40, 160), QSize(120, 90));
    dialogs.queue_file_choice(text_of(write_file("road cover.png", cover)));
    dialogs.queue_file_choice(text_of(package));
    click("propose_button");
    entry("title_entry")->setText("Road Runner");
    find<QPlainTextEdit>("description_box")->setPlainText("Гонки по пустыне");
    type_into("price_entry", "120");
    click("choose_cover_button");
    click("choose_file_button");
    keep_picture("form");
    click("submit_button");
    ASSERT_TRUE(wait_for_dialog({"info", "Успех", "Игра успешно отправлена на модерацию!"}))
        << testing::PrintToString(dialogs.dialogs());
    ASSERT_TRUE(test::wait_until([this] { return card("Road Runner (v1.0)") != nullptr; }));

    // A new version of the published game that keeps its cover.
    dialogs.queue_file_choice(text_of(write_file("neon-1.2.exe", "MZ-neon")));
    card("Neon Drift (v1.0)")->findChild<QPushButton*>("update_game_button")->click();
    ASSERT_EQ(entry("version_entry")->text(), "1.1");
    entry("version_entry")->setText("1.2");
    click("choose_file_button");
    click("submit_button");
    ASSERT_TRUE(test::wait_until([this] { return card("Neon Drift (v1.2)") != nullptr; }))
        << testing::PrintToString(dialogs.dialogs());

    app->logout();
    sign_in("admin", "admin123");
    open_panel();
    ASSERT_NE(row("Road Runner"), nullptr);
    const long long road_id = row("Road Runner")->property("submission_id").toLongLong();

    // The administrator looks at the package first.
    const fs::path inspect = work_dir.path() / "inspect";
    fs::create_directories(inspect);
    dialogs.queue_folder_choice(text_of(inspect));
    row("Road Runner")->findChild<QPushButton*>("download_button")->click();
    ASSERT_TRUE(wait_for_dialog({"info", "Успех",
                                 QString("Файл заявки №%1 успешно скачан в папку:\n%2")
                                     .arg(road_id)
                                     .arg(text_of(inspect))}))
        << testing::PrintToString(dialogs.dialogs());
    EXPECT_EQ(
        test::folder_content(inspect),
        (test::FolderContent{{"data/", ""}, {"data/level.txt", "1"}, {"road.exe", "MZ-road"}}));

    // Drawn again, the rows show the covers fetched meanwhile.
    app->admin_screen();
    ASSERT_TRUE(test::wait_until([this] { return find<QLabel>("loading_label") == nullptr; }));
    ASSERT_TRUE(test::wait_for_posted(*app));
    keep_picture("admin");
    dialogs.queue_answer(true);
    row("Road Runner")->findChild<QPushButton*>("approve_button")->click();
    ASSERT_TRUE(wait_for_dialog({"info", "Готово", "Заявка одобрена"}));
    ASSERT_TRUE(test::wait_until([this] { return row("Neon Drift") && !row("Road Runner"); }));

    ASSERT_TRUE(click_text("Назад"));
    ASSERT_TRUE(click_text("Магазин"));
    ASSERT_TRUE(test::wait_until(
        [this] { return RoadTest::card("store_card", "card_title", "Road Runner") != nullptr; }));
    const QFrame* sold = RoadTest::card("store_card", "card_title", "Road Runner");
    EXPECT_EQ(sold->findChild<QLabel*>("card_price")->text(), "120 ₽");
    EXPECT_EQ(sold->findChild<QPushButton*>("buy_button")->text(), "Купить");

    const auto games = api::get_games();

    // The new version went out with the published game's cover.
    const auto pending = api::list_pending();
    const auto version =
        std::find_if(pending.begin(), pending.end(),
                     [](const api::SubmissionRecord& sub) { return sub.version == "1.2"; });
    ASSERT_NE(version, pending.end()) << pending.size() << " pending";
    const auto published =
        std::find_if(games.begin(), games.end(),
                     [](const api::GameRecord& game) { return game.title == "Neon Drift"; });
    ASSERT_NE(published, games.end());
    const fs::path sent = work_dir.path() / "sent.png";
    const fs::path kept = work_dir.path() / "kept.png";
    ASSERT_TRUE(imaging::fetch_picture(version->cover_path.value_or(""), sent, {{5s, 5s}, ""}));
    ASSERT_TRUE(imaging::fetch_picture(published->cover_path.value_or(""), kept, {{5s, 5s}, ""}));
    EXPECT_EQ(test::read_file(sent), test::read_file(kept));
    EXPECT_FALSE(test::read_file(kept).empty());
}

TEST_F(PublishingRoadTest, ANewVersionOfAnInstalledGameIsPublishedAndUpdatedFromTheLibrary) {
    const fs::path package = work_dir.path() / "neon-drift-1.2.zip";
    test::build_zip(package,
                    {{"Neon Drift/", ""},
                     {"Neon Drift/NeonDrift.exe", run_recorder("Neon Drift 1.2"), PROGRAM_MODE},
                     {"Neon Drift/readme.txt", "Neon Drift 1.2\n"}});
    open_window();
    sign_in("player", "player123");
    ASSERT_TRUE(library_button_reads("Neon Drift", "▼ Скачать"));
    dialogs.queue_answer(true);
    QTest::mouseClick(library_button("Neon Drift"), Qt::LeftButton);
    ASSERT_TRUE(library_button_reads("Neon Drift", "► Играть"));
    ASSERT_EQ(test::read_text("library/Neon Drift/readme.txt"), "Neon Drift 1.0\n");

    // The dashboard hands the published game to the form, which proposes the next version and
    // keeps the published cover.
    ASSERT_TRUE(click_text("Разработчикам"));
    QPushButton* edit =
        card_button("dashboard_card", "card_title", "Neon Drift (v1.0)", "update_game_button");
    ASSERT_TRUE(edit);
    edit->click();
    ASSERT_TRUE(wait_for_screen("version_entry"));
    EXPECT_EQ(entry("title_entry")->text(), "Neon Drift");
    EXPECT_TRUE(find<QCheckBox>("free_checkbox")->isChecked());
    entry("version_entry")->clear();
    type_into("version_entry", "1.2");
    submit_new_version(text_of(package));

    ASSERT_TRUE(click_text("Назад"));
    approve_as_admin("neon-drift-1.2.zip");
    ASSERT_TRUE(click_text("Выйти"));
    sign_in("player", "player123");
    ASSERT_TRUE(library_button_reads("Neon Drift", "↻ Обновить (v1.2)"));
    const std::size_t before = dialogs.count();
    dialogs.queue_answer(true);
    dialogs.queue_answer(true);
    QTest::mouseClick(library_button("Neon Drift"), Qt::LeftButton);
    ASSERT_TRUE(library_button_reads("Neon Drift", "► Играть"))
        << testing::PrintToString(dialogs.dialogs());
    const auto all = dialogs.dialogs();
    const std::vector<test::RecordedDialog> shown{
        {"question", "Обновление", "Доступна новая версия '1.2' (Текущая: 1.0).\nОбновить игру?"},
        {"question", "Установка",
         QString::fromStdString("Установить игру 'Neon Drift' v1.2 в папку:\n" +
                                fs::absolute("library/Neon Drift").string() + "?")},
        {"info", "Успех", "Игра 'Neon Drift' успешно установлена!"}};
    EXPECT_EQ(std::vector<test::RecordedDialog>(all.begin() + before, all.end()), shown);

    // The old folder is gone: nothing of 1.0 is left beside the new files.
    EXPECT_EQ(test::read_text("library/Neon Drift/readme.txt"), "Neon Drift 1.2\n");
    EXPECT_FALSE(fs::exists("library/Neon Drift/data"));
    EXPECT_EQ(nlohmann::json::parse(test::read_text("library/installed_versions.json")),
              (nlohmann::json{{"Neon Drift", "1.2"}}));
    QTest::mouseClick(library_button("Neon Drift"), Qt::LeftButton);
    ASSERT_TRUE(test::wait_until(
        [] { return test::read_text("library/Neon Drift/game_ran.txt").ends_with("\n"); }));
    EXPECT_EQ(test::read_text("library/Neon Drift/game_ran.txt"),
              "Neon Drift 1.2\n" + fs::canonical("library/Neon Drift").string() + "\n");
}

}  // namespace
}  // namespace zuvek
