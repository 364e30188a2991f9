#include <gtest/gtest.h>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "app/state.h"
#include "app/utils/cache.h"
#include "app/utils/image_loader.h"
#include "core/api.h"
#include "core/imaging.h"
#include "core/picture_fetch.h"
#include "e2e/store_process.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "support/picture_server.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// A developer publishes through the moderation of an administrator, against the real store
// server program on a data folder of its own.
class PublishingRoadTest : public test::WindowTest {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        // Cover workers write below the working folder, which the test is about to leave.
        EXPECT_TRUE(test::wait_until([] {
            return cache::_loading_files().empty() && image_loader::_loading_files().empty();
        }));
    }

    void sign_in(const QString& login, const QString& password) {
        type_into("login_entry", login);
        type_into("password_entry", password);
        click("login_button");
        ASSERT_TRUE(test::wait_until([this] { return button("login_button") == nullptr; }))
            << testing::PrintToString(dialogs.dialogs());
    }

    QFrame* card(const QString& title) const {
        for (QFrame* found : app->findChildren<QFrame*>("dashboard_card")) {
            if (found->findChild<QLabel*>("card_title")->text() == title)
                return found;
        }
        return nullptr;
    }

    // The moderation row whose title line begins with `title`.
    QFrame* row(const QString& title) const {
        for (QFrame* found : app->findChildren<QFrame*>("submission_row")) {
            if (found->findChild<QLabel*>("title_line")->text().startsWith(title + " (ID: "))
                return found;
        }
        return nullptr;
    }

    // Presses the visible button showing `text`, once it is there.
    void press(const QString& text) {
        QPushButton* target = nullptr;
        ASSERT_TRUE(test::wait_until([&] {
            for (auto* candidate : app->findChildren<QPushButton*>()) {
                if (candidate->isVisible() && candidate->text() == text)
                    target = candidate;
            }
            return target != nullptr;
        })) << text.toStdString();
        target->click();
    }

    // Through the navigation bar of the library, the first screen after signing in.
    void open_dashboard() {
        press("Разработчикам");
        ASSERT_TRUE(test::wait_until([this] { return find<QLabel>("loading_label") == nullptr; }));
        ASSERT_TRUE(test::wait_for_posted(*app));
    }

    void open_panel() {
        press("Админка");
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
        test::write_bytes(file, content);
        return file;
    }

    static QString text_of(const fs::path& path) { return QString::fromStdString(path.string()); }

    test::StoreProcess store;
    test::UseServer use_store{store.origin(), store.ca_file()};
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

    const json games = api::get_games();
    const auto listed = std::find_if(games.begin(), games.end(), [](const json& game) {
        return game.value("title", "") == "Road Runner";
    });
    ASSERT_NE(listed, games.end()) << games.dump();
    EXPECT_EQ(listed->value("price", 0), 120);
    EXPECT_EQ(listed->value("version", ""), "1.0");

    // The new version went out with the published game's cover.
    const json pending = api::list_pending();
    const auto version = std::find_if(pending.begin(), pending.end(), [](const json& sub) {
        return sub.value("version", "") == "1.2";
    });
    ASSERT_NE(version, pending.end()) << pending.dump();
    const json published = *std::find_if(games.begin(), games.end(), [](const json& game) {
        return game.value("title", "") == "Neon Drift";
    });
    const fs::path sent = work_dir.path() / "sent.png";
    const fs::path kept = work_dir.path() / "kept.png";
    ASSERT_TRUE(imaging::fetch_picture(version->value("cover_path", ""), sent, {{5s, 5s}, ""}));
    ASSERT_TRUE(imaging::fetch_picture(published.value("cover_path", ""), kept, {{5s, 5s}, ""}));
    EXPECT_EQ(test::read_bytes(sent), test::read_bytes(kept));
    EXPECT_FALSE(test::read_bytes(kept).empty());
}

}  // namespace
}  // namespace zuvek
