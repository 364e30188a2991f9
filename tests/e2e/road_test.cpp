#include <gtest/gtest.h>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/state.h"
#include "core/config.h"
#include "core/game_registry.h"
#include "e2e/road_fixture.h"
#include "gui_support/ui_wait.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using test::RecordedDialog;

constexpr const char* BUYER_EMAIL = "buyer@example.com";
constexpr const char* BUYER = "buyer";
constexpr const char* BUYER_PASSWORD = "buyer-secret1";

class StoreRoadTest : public test::RoadTest {
  protected:
    QPushButton* buy_button(const QString& title) {
        return card_button("store_card", "card_title", title, "buy_button");
    }
    QString store_price(const QString& title) const {
        const QFrame* shown = card("store_card", "card_title", title);
        const QLabel* price = shown ? shown->findChild<QLabel*>("card_price") : nullptr;
        return price ? price->text() : QString();
    }

    // Buys `title` from the store screen and waits for the store to be drawn again.
    void buy(const QString& title) {
        const std::size_t before = dialogs.count();
        QPushButton* target = buy_button(title);
        ASSERT_TRUE(target);
        ASSERT_EQ(target->text(), "Купить");
        ASSERT_TRUE(target->isEnabled());
        QTest::mouseClick(target, Qt::LeftButton);
        ASSERT_TRUE(wait_for_dialogs(before + 1));
        EXPECT_EQ(dialogs.dialogs().back(),
                  (RecordedDialog{"info", "Успех", "Игра успешно добавлена в вашу библиотеку!"}));
        ASSERT_TRUE(test::wait_until([&] {
            const QPushButton* bought = buy_button(title);
            return bought && bought->text() == "Куплено";
        }));
        // It only tells that the game is owned: pressing it buys nothing.
        QTest::mouseClick(buy_button(title), Qt::LeftButton);
        EXPECT_EQ(buy_button(title)->text(), "Куплено");
    }

    // Installs `title` from its library card, answering the confirmation with yes.
    void install(const QString& title, const std::string& version) {
        const std::size_t before = dialogs.count();
        ASSERT_TRUE(library_button_reads(title, "▼ Скачать"));
        dialogs.queue_answer(true);
        QTest::mouseClick(library_button(title), Qt::LeftButton);
        ASSERT_TRUE(library_button_reads(title, "► Играть"))
            << testing::PrintToString(dialogs.dialogs());
        const std::string folder =
            fs::absolute(game_registry::_get_game_dir(title.toStdString())).string();
        const std::vector<RecordedDialog> shown{
            {"question", "Установка",
             QString::fromStdString("Установить игру '" + title.toStdString() + "' v" + version +
                                    " в папку:\n" + folder + "?")},
            {"info", "Успех", "Игра '" + title + "' успешно установлена!"}};
        const auto all = dialogs.dialogs();
        EXPECT_EQ(std::vector<RecordedDialog>(all.begin() + before, all.end()), shown);
    }
};

TEST_F(StoreRoadTest, TheDemoPlayerSignsInAndReachesTheLibrary) {
    open_window();
    ASSERT_TRUE(test::wait_until([&] {
        return shows_label(QString("Лаунчер актуален (v%1)").arg(config::LAUNCHER_VERSION));
    }));
    sign_in("player", "player123");
    EXPECT_TRUE(library_button_reads("Neon Drift", "▼ Скачать"));
    EXPECT_TRUE(library_button_reads("Тайга", "▼ Скачать"));
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(StoreRoadTest, BuyAPaidAndAFreeGameInstallBothAndPlayOne) {
    create_account(BUYER_EMAIL, BUYER, BUYER_PASSWORD);
    open_window();
    sign_in(BUYER, BUYER_PASSWORD);
    ASSERT_TRUE(test::wait_until([&] { return shows_label("Библиотека пуста"); }));

    ASSERT_TRUE(click_text("Магазин"));
    ASSERT_TRUE(buy_button("Pixel Siege"));
    EXPECT_EQ(store_price("Pixel Siege"), "299 ₽");
    EXPECT_EQ(store_price("Neon Drift"), "0 ₽");
    buy("Pixel Siege");
    buy("Neon Drift");
    EXPECT_EQ(buy_button("Orbital Chess")->text(), "Купить");
    EXPECT_EQ(state::games().size(), 2u);
    // Every cover shown was downloaded into the picture cache.
    ASSERT_TRUE(test::wait_until([] {
        return fs::is_directory("cache") &&
               std::distance(fs::directory_iterator("cache"), fs::directory_iterator()) >= 6;
    }));

    ASSERT_TRUE(click_text("Библиотека"));
    install("Pixel Siege", "2.0");
    install("Neon Drift", "1.0");

    // A flat archive stays as it is; one with a single top folder is unpacked without it.
    for (const char* file : {"PixelSiege.exe", "CrashReporter.exe", "Uninstall.exe", "assets.pak"})
        EXPECT_TRUE(fs::is_regular_file(fs::path("library/Pixel Siege") / file)) << file;
    EXPECT_TRUE(fs::is_regular_file("library/Neon Drift/NeonDrift.exe"));
    EXPECT_TRUE(fs::is_regular_file("library/Neon Drift/data/track01.map"));
    EXPECT_FALSE(fs::exists("library/Neon Drift/Neon Drift"));
    EXPECT_EQ(nlohmann::json::parse(test::read_text("library/installed_versions.json")),
              (nlohmann::json{{"Pixel Siege", "2.0"}, {"Neon Drift", "1.0"}}));
    EXPECT_NE(debug_log().find("[GameManager] Запрос потока скачивания для Pixel Siege..."),
              std::string::npos);

    // The largest program that is not a helper starts, in the game's own folder.
    ASSERT_TRUE(library_button_reads("Pixel Siege", "► Играть"));
    QTest::mouseClick(library_button("Pixel Siege"), Qt::LeftButton);
    const fs::path record = "library/Pixel Siege/game_ran.txt";
    ASSERT_TRUE(test::wait_until([&] { return test::read_text(record).ends_with("\n"); }))
        << debug_log();
    EXPECT_EQ(test::read_text(record),
              "Pixel Siege 2.0\n" + fs::canonical("library/Pixel Siege").string() + "\n");
    const std::string log = debug_log();
    EXPECT_NE(log.find("--- Попытка запуска игры: 'Pixel Siege' ---"), std::string::npos);
    EXPECT_NE(log.find("Выбран файл: PixelSiege.exe"), std::string::npos);
    EXPECT_NE(log.find("Команда на запуск отправлена."), std::string::npos);
    EXPECT_EQ(dialogs.count(), 6u) << testing::PrintToString(dialogs.dialogs());
}

// The package is one file, saved without the execute bit like every download; it is a script,
// so it starts directly even where wine is not installed.
TEST_F(StoreRoadTest, TheBareExecutableGameStartsWithoutWine) {
    const QString title = "Star Courier: Deluxe Edition";
    create_account(BUYER_EMAIL, BUYER, BUYER_PASSWORD);
    open_window();
    sign_in(BUYER, BUYER_PASSWORD);
    ASSERT_TRUE(click_text("Магазин"));
    ASSERT_TRUE(buy_button(title));
    EXPECT_EQ(store_price(title), "149 ₽");
    buy(title);
    ASSERT_TRUE(click_text("Библиотека"));
    install(title, "1.2");
    const fs::path folder = "library/Star Courier Deluxe Edition";
    ASSERT_TRUE(fs::is_regular_file(folder / "StarCourier.exe"));
    const auto execute = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
    EXPECT_EQ(fs::status(folder / "StarCourier.exe").permissions() & execute, fs::perms::none);

    ASSERT_TRUE(library_button_reads(title, "► Играть"));
    const std::string previous_path = std::getenv("PATH");
    setenv("PATH", fs::absolute("no tools here").c_str(), 1);
    QTest::mouseClick(library_button(title), Qt::LeftButton);
    setenv("PATH", previous_path.c_str(), 1);

    ASSERT_TRUE(test::wait_until([&] {
        return test::read_text(folder / "game_ran.txt").ends_with("\n");
    })) << debug_log();
    EXPECT_EQ(test::read_text(folder / "game_ran.txt"),
              title.toStdString() + " 1.2\n" + fs::canonical(folder).string() + "\n");
    EXPECT_NE(debug_log().find("Выбран файл: StarCourier.exe"), std::string::npos);
    EXPECT_NE(debug_log().find("Команда на запуск отправлена."), std::string::npos);
    EXPECT_EQ(dialogs.count(), 3u) << testing::PrintToString(dialogs.dialogs());
}

}  // namespace
}  // namespace zuvek
