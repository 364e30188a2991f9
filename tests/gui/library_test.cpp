#include "app/screens/library.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <optional>

#include "app/state.h"
#include "app/styles.h"
#include "app/utils/cache.h"
#include "app/utils/image_loader.h"
#include "core/config.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "library_fixture.h"
#include "pictures.h"
#include "support/picture_server.h"
#include "support/start_recorder.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::LibraryFixture;

json game(long long id, const std::string& title, const std::string& version) {
    return {{"id", id}, {"title", title}, {"version", version}};
}

json games_named(int count) {
    json games = json::array();
    for (int i = 1; i <= count; ++i)
        games.push_back(game(i, "Игра " + std::to_string(i), "1.0"));
    return games;
}

// A cover in two colours with the title's first letter.
std::string cover_picture(QColor from, QColor to, const std::string& title) {
    QImage image(500, 360, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 500, 360);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setPen(Qt::white);
    painter.setFont(QFont("DejaVu Sans", 120, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, QString::fromStdString(title).left(1));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
}

class LibraryTest : public LibraryFixture {};

TEST_F(LibraryTest, NavigationBarOfTheLibrary) {
    struct BarCase {
        bool is_admin;
        QStringList buttons;
    };
    const std::vector<BarCase> cases = {
        {true, {"Админка", "Выйти", "Магазин", "Разработчикам", "Профиль"}},
        {false, {"Выйти", "Магазин", "Разработчикам", "Профиль"}},
    };
    for (const auto& c : cases) {
        state::set_is_admin(c.is_admin);
        show_library();
        QWidget* bar = app->findChild<QWidget*>("navbar");
        auto buttons = bar->findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        QStringList texts;
        for (QPushButton* button : buttons)
            texts << button->text();
        EXPECT_EQ(texts, c.buttons) << "admin " << c.is_admin;
        EXPECT_EQ(test::read_text(bar->findChild<QLabel*>("navbar_title")), "Библиотека");
    }
}

// At the window's first size, with the administrator's whole bar.
TEST_F(LibraryTest, AdministratorsLibraryAt900By600) {
    state::set_is_admin(true);
    server.set_library(games_named(4));
    show_library();
    EXPECT_EQ(app->size(), QSize(900, 600));
    auto* title = app->findChild<QLabel*>("navbar_title");
    EXPECT_GE(title->width(), title->fontMetrics().horizontalAdvance("Библиотека"));
    EXPECT_TRUE(title->toolTip().isEmpty()) << "the title is shortened";
    EXPECT_EQ(column_count(), 3);
    keep_picture("library-admin");
}

TEST_F(LibraryTest, EmptyLibraryShowsOnlyItsMessage) {
    show_library();
    EXPECT_TRUE(shows_visible_label("Библиотека пуста"));
    EXPECT_FALSE(shows_visible_label("Загрузка библиотеки..."));
    EXPECT_EQ(canvas(), nullptr);
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(dialogs.count(), 0u);
}

// Unlike the store's, the library's scroll bar stands there even while every card fits.
TEST_F(LibraryTest, ScrollBarIsShownEvenWhenTheCardsFit) {
    server.set_library(games_named(1));
    show_library();
    ASSERT_NE(canvas(), nullptr);
    EXPECT_EQ(canvas()->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(canvas()->verticalScrollBar()->isVisible());
}

TEST_F(LibraryTest, RecordsWithoutIdOrTitleGetNoCard) {
    server.set_library(json::array({
        game(1, "Есть", "1.0"),
        {{"title", "Без id"}, {"version", "1.0"}},
        {{"id", 3}, {"version", "1.0"}},
        {{"id", "4"}, {"title", "Текстовый id"}},
        {{"id", 5}, {"title", nullptr}},
        {{"id", 6}, {"title", "Без версии и обложки"}},
    }));
    show_library();
    EXPECT_EQ(card_titles(), QStringList({"Есть", "Без версии и обложки"}));
    // A record without a version offers version 1.0.
    EXPECT_EQ(status_button("Без версии и обложки")->text(), "▼ Скачать");
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(LibraryTest, LongTitlesWrapAndShowEveryLine) {
    const std::string long_title = "Очень длинное название игры, которое не входит в одну строку";
    server.set_library(json::array({game(1, long_title, "1.0"), game(2, "Коротко", "1.0")}));
    show_library();
    for (QFrame* each : cards()) {
        auto* title = each->findChild<QLabel*>("library_card_title");
        EXPECT_EQ(title->width(), 240);
        EXPECT_GE(title->height(), title->heightForWidth(240)) << title->text().toStdString();
    }
    const auto* wrapped =
        card(QString::fromStdString(long_title))->findChild<QLabel*>("library_card_title");
    EXPECT_GE(wrapped->heightForWidth(240), 2 * wrapped->fontMetrics().lineSpacing());
}

TEST_F(LibraryTest, ColumnsFollowTheCanvasWidth) {
    server.set_library(games_named(9));
    show_library();
    EXPECT_EQ(column_count(), 3) << "at the window's initial size";
    for (const auto& [width, columns] :
         std::vector<std::pair<int, int>>{{1120, 4}, {1119, 3}, {560, 2}, {559, 1}}) {
        QScrollArea* area = canvas();
        // The scroll bar is shown throughout: nine cards are taller than the window.
        area->setFixedWidth(width + area->verticalScrollBar()->width());
        ASSERT_TRUE(test::wait_until([&] { return area->viewport()->width() == width; }))
            << width << ": the canvas is " << area->viewport()->width() << " wide";
        QApplication::processEvents();
        EXPECT_EQ(column_count(), columns) << "canvas " << width;
    }
}

TEST_F(LibraryTest, ButtonStatesFromFoldersAndRecords) {
    struct StateCase {
        std::string title;
        std::string server_version;
        bool folder;
        std::string recorded;  // empty: no record
        QString text;
        QColor background;
        bool enabled;
    };
    const QColor update_bg("#FF9800"), play_bg("#4CAF50"), download_bg(Styles::ACCENT);
    const std::vector<StateCase> current_launcher = {
        {"Старая", "1.1", true, "1.0", "↻ Обновить (v1.1)", update_bg, true},
        {"Свежая", "1.0", true, "1.0", "► Играть", play_bg, true},
        {"Брошенная", "1.0", true, "", "↻ Обновить (v1.0)", update_bg, true},
        {"Десятая", "1.10", true, "1.9", "↻ Обновить (v1.10)", update_bg, true},
        {"Новее сервера", "1.0", true, "2.0", "► Играть", play_bg, true},
        {"Half: Life?", "1.0", true, "1.0", "► Играть", play_bg, true},
        {"Новая", "1.0", false, "", "▼ Скачать", download_bg, true},
        // "library/.." exists, but such a title has no folder of its own.
        {"..", "1.0", false, "", "▼ Скачать", download_bg, true},
    };
    json library = json::array();
    for (std::size_t i = 0; i < current_launcher.size(); ++i) {
        const auto& c = current_launcher[i];
        library.push_back(game(static_cast<long long>(i + 1), c.title, c.server_version));
        if (c.folder)
            install_locally(c.title, c.recorded);
    }
    server.set_library(library);
    auto outdated_launcher = current_launcher;
    for (auto& c : outdated_launcher) {
        if (!c.folder)
            c = {c.title, c.server_version, false, "", "Нужен апдейт лаунчера", QColor("#333333"),
                 false};
    }

    for (const auto& [launcher_version, cases] :
         {std::pair{std::string(config::LAUNCHER_VERSION), current_launcher},
          std::pair{std::string("9.9.9"), outdated_launcher}}) {
        server.set_launcher_version(launcher_version);
        show_library();
        for (const auto& c : cases) {
            QPushButton* button = status_button(QString::fromStdString(c.title));
            ASSERT_NE(button, nullptr) << c.title;
            EXPECT_EQ(button->text(), c.text) << c.title << ", launcher " << launcher_version;
            EXPECT_EQ(button->isEnabled(), c.enabled) << c.title;
            EXPECT_EQ(test::background_of(button), c.background) << c.title;
            EXPECT_TRUE(test::shows_color(button, Qt::white)) << c.title << ": no white text";
        }
    }
    EXPECT_EQ(dialogs.count(), 0u);
}

// Every card that is not installed needs the server's launcher version: one answer serves the
// whole drawing, and a drawing whose games are all installed asks nothing.
TEST_F(LibraryTest, OneVersionAnswerServesEveryCardOfADrawing) {
    server.set_launcher_version("9.9.9");
    json library = games_named(12);
    library.push_back(game(13, "Установленная", "1.0"));
    install_locally("Установленная", "1.0");
    server.set_library(library);
    auto version_requests = [&] { return server.requests_for("/launcher/version/"); };
    for (int drawing = 1; drawing <= 2; ++drawing) {
        const auto before = version_requests();
        show_library();
        EXPECT_EQ(version_requests() - before, 1u) << "drawing " << drawing;
        for (int i = 1; i <= 12; ++i)
            EXPECT_EQ(status_button(QString("Игра %1").arg(i))->text(), "Нужен апдейт лаунчера");
        EXPECT_EQ(status_button("Установленная")->text(), "► Играть");
    }
    server.set_library(json::array({game(13, "Установленная", "1.0")}));
    const auto before = version_requests();
    show_library();
    EXPECT_EQ(version_requests(), before);
}

TEST_F(LibraryTest, PlayStartsTheGameInItsFolder) {
#ifdef _WIN32
    GTEST_SKIP() << "the recording game is a shell script that writes to POSIX paths; the Windows "
                    "road test starts a real Windows game";
#endif
    server.set_library(json::array({game(1, "Игра", "1.0")}));
    install_locally("Игра", "1.0");
    const fs::path folder = fs::absolute("library/Игра");
    test::write_start_recorder(folder / "Game.exe", fs::absolute("marker"));
    show_library();
    status_button("Игра")->click();
    EXPECT_EQ(test::wait_for_start_record("marker").front(), folder.string());
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(LibraryTest, FailedLoadHidesTheLoadingLabelAndSaysWhy) {
    server.set_library_status(500);
    app->library_screen();
    ASSERT_TRUE(test::wait_until([&] { return dialogs.count() == 1; }));
    const auto dialog = dialogs.dialogs().front();
    EXPECT_EQ(dialog.kind, "error");
    EXPECT_EQ(dialog.title, "Ошибка загрузки");
    EXPECT_EQ(dialog.message.toStdString(), "500 Server Error: Internal Server Error for url: " +
                                                server.https().origin() + "/library/");
    EXPECT_FALSE(shows_visible_label("Загрузка библиотеки..."));
    EXPECT_EQ(canvas(), nullptr);
    EXPECT_NE(app->findChild<QWidget*>("navbar"), nullptr);
}

// An answer that is no list is no empty library: the user learns that it could not be read.
TEST_F(LibraryTest, AnswerThatIsNoListIsALoadFailure) {
    server.set_library({{"games", json::array({game(1, "Игра", "1.0")})}});
    app->library_screen();
    ASSERT_TRUE(test::wait_until([&] { return dialogs.count() == 1; }));
    EXPECT_EQ(
        dialogs.dialogs().front(),
        (test::RecordedDialog{"error", "Ошибка загрузки", "ответ сервера не является списком"}));
    EXPECT_FALSE(shows_visible_label("Библиотека пуста"));
    EXPECT_TRUE(cards().empty());
}

TEST_F(LibraryTest, LeavingBeforeTheLibraryArrivesChangesNothing) {
    server.set_library(json::array({game(1, "Игра", "1.0")}));
    for (int status : {200, 500}) {
        server.set_library_status(status);
        server.hold_library();
        const auto asked = server.requests_for("/library/");
        app->library_screen();
        ASSERT_TRUE(test::wait_until([&] { return server.requests_for("/library/") > asked; }));
        app->login_screen();
        server.release();
        // The answer reaches the worker, which posts what it would draw.
        QTest::qWait(300);
        ASSERT_TRUE(test::wait_for_posted(*app));
        EXPECT_TRUE(cards().empty()) << status;
        EXPECT_FALSE(shows_visible_label("Библиотека пуста")) << status;
        EXPECT_NE(app->findChild<QPushButton*>("login_button"), nullptr) << status;
        EXPECT_EQ(dialogs.count(), 0u) << status;
    }
}

TEST_F(LibraryTest, LeavingBeforeTheStatusesArriveChangesNothing) {
    // Not installed: a status that still arrived would ask the server for the launcher version.
    app->clear();
    auto* body = new QFrame(app.data());
    body->setLayout(new QVBoxLayout());
    app->screen_layout()->addWidget(body, 1);
    screens::library::draw_library(*app, body, nullptr, api::game_records(games_named(3)));
    ASSERT_EQ(cards().size(), 3u);
    app->clear();
    QTest::qWait(300);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(server.requests_for("/launcher/version/"), 1u) << "only the login screen's check";
    EXPECT_EQ(dialogs.count(), 0u);
    EXPECT_TRUE(app->screen_layout()->parentWidget()->findChildren<QWidget*>().isEmpty());
}

TEST_F(LibraryTest, WheelScrollsOneUnitPerEventOverTheBackgroundOnly) {
    server.set_library(games_named(12));
    show_library();
    QScrollArea* area = canvas();
    QScrollBar* bar = area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int unit = area->viewport()->height() / 10;
    QFrame* first = cards().front();
    QWidget* background = area->widget();
    // Between the first two cards of the first row.
    const QPoint gap = first->mapTo(background, first->rect().topRight()) + QPoint(10, 20);
    for (QWidget* under = background->childAt(gap); under; under = under->parentWidget())
        ASSERT_NE(under->objectName(), "library_card") << "the gap is covered";

    auto wheel = [](QWidget* target, QPoint where, int delta) {
        QWheelEvent event(where, target->mapToGlobal(where), QPoint(), QPoint(0, delta),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    struct WheelCase {
        int delta;
        int moved;
    };
    for (const auto& c : std::vector<WheelCase>{
             {-120, unit}, {-480, unit}, {-1, unit}, {0, 0}, {120, -unit}, {360, -unit}}) {
        const int before = bar->value();
        wheel(background, gap, c.delta);
        EXPECT_EQ(bar->value() - before, c.moved) << "delta " << c.delta;
    }
    // What a card's widgets leave unhandled reaches the background at the card's place.
    for (QWidget* part : {static_cast<QWidget*>(first), first->findChild<QWidget*>("library_cover"),
                          static_cast<QWidget*>(first->findChild<QPushButton*>())}) {
        const int before = bar->value();
        const QPoint over_part = part->mapTo(background, QPoint(5, 5));
        wheel(background, over_part, -120);
        EXPECT_EQ(bar->value(), before)
            << "the wheel over a card's " << part->objectName().toStdString() << " scrolled";
    }
}

// A cover is asked for when its card first comes within a screen's height of the view; until
// then the card shows the placeholder, one picture that every waiting card shares.
TEST_F(LibraryTest, CoversAreAskedForWhenTheirCardsComeNearTheView) {
    constexpr int GAMES = 60;
    json library = json::array();
    for (int i = 1; i <= GAMES; ++i) {
        const std::string cover = "covers/" + std::to_string(i) + ".png";
        server.add_cover("/" + cover, test::encode_picture(Qt::red, QSize(300, 200)));
        json record = game(i, "Игра " + std::to_string(i), "1.0");
        record["cover_path"] = cover;
        library.push_back(record);
    }
    server.set_library(library);
    show_library();
    ASSERT_TRUE(test::wait_for_pictures());
    auto asked = [&](int i) {
        return server.requests_for("/covers/" + std::to_string(i) + ".png");
    };
    auto cover_of = [&](int i) {
        return card(QString("Игра %1").arg(i))->findChild<QLabel*>("library_cover");
    };
    EXPECT_EQ(asked(1), 1u);
    EXPECT_EQ(asked(GAMES), 0u);
    EXPECT_EQ(asked(GAMES / 2), 0u);
    QLabel* last = cover_of(GAMES);
    EXPECT_TRUE(test::shows_placeholder(last->pixmap(), QSize(250, 180)));
    EXPECT_EQ(last->pixmap().cacheKey(), cover_of(GAMES - 1)->pixmap().cacheKey());
    EXPECT_FALSE(last->property(image_loader::AVATAR_PATH).isValid());

    QScrollBar* bar = canvas()->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_TRUE(test::wait_until([&] {
        return test::is_colour(test::centre_of(last->pixmap()), Qt::red);
    })) << "the last card's cover did not arrive";
    EXPECT_EQ(asked(GAMES), 1u);
    EXPECT_EQ(last->property(image_loader::AVATAR_PATH).toString(), "covers/60.png");
    // The cards the scroll went past in one step never came near the view.
    EXPECT_EQ(asked(GAMES / 2), 0u);
    ASSERT_TRUE(test::wait_for_pictures());
}

TEST_F(LibraryTest, CoversCarryTheirPathAndSwapInWhenDownloaded) {
    server.add_cover("/covers/a.png", test::encode_picture(Qt::red, QSize(300, 200)));
    server.set_library(json::array({
        {{"id", 1}, {"title", "С обложкой"}, {"version", "1.0"}, {"cover_path", "covers/a.png"}},
        game(2, "Без обложки", "1.0"),
    }));
    show_library();
    auto cover_of = [&](const QString& title) {
        return card(title)->findChild<QLabel*>("library_cover");
    };
    QLabel* with_cover = cover_of("С обложкой");
    EXPECT_EQ(with_cover->property(image_loader::AVATAR_PATH).toString(), "covers/a.png");
    EXPECT_EQ(with_cover->property(image_loader::TARGET_SIZE).toSize(), QSize(250, 180));
    ASSERT_TRUE(test::wait_until([&] {
        return with_cover->pixmap().toImage().pixelColor(125, 90) == QColor(Qt::red);
    })) << "the downloaded cover was not swapped in";
    EXPECT_TRUE(with_cover->property(image_loader::LOADED_PATH).isValid());

    QLabel* placeholder = cover_of("Без обложки");
    const QImage default_avatar =
        image_loader::load_photo_image_milli(fs::path(cache::CACHE_DIR) / cache::DEFAULT_FILENAME,
                                             QSize(250, 180))
            .toImage();
    EXPECT_EQ(placeholder->pixmap().toImage(), default_avatar);
    EXPECT_FALSE(placeholder->property(image_loader::LOADED_PATH).isValid());
}

// Every state at once, with a download under way: the picture that scripts/screenshot-library
// keeps when run under a real display.
TEST_F(LibraryTest, CardsInSeveralStatesAtOnce) {
    struct ShownGame {
        std::string title;
        std::string server_version;
        std::optional<std::string> recorded;  // nothing: no folder; empty: a folder, no record
        QColor from, to;
        QString text;
    };
    const std::vector<ShownGame> shown = {
        {"Neon Drift", "1.1", "1.0", "#7B1FA2", "#00BCD4", "↻ Обновить (v1.1)"},
        {"Тайга", "2.0", "2.0", "#1B5E20", "#A5D6A7", "► Играть"},
        {"Pixel Farm", "1.3", std::nullopt, "#F57F17", "#FFF59D", "⏬"},
        {"Звёздный путь: Пролог долгой дороги", "1.0", std::nullopt, "#0D47A1", "#FF7043",
         "▼ Скачать"},
        {"Глубина", "1.0", "", "#263238", "#4DD0E1", "↻ Обновить (v1.0)"},
        {"Крепость", "3.2", "3.2", "#4E342E", "#FFB74D", "► Играть"},
        {"Орбита", "1.0", std::nullopt, "#311B92", "#B39DDB", "▼ Скачать"},
    };
    json library = json::array();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& game = shown[i];
        const std::string cover = "covers/" + std::to_string(i + 1) + ".png";
        server.add_cover("/" + cover, cover_picture(game.from, game.to, game.title));
        library.push_back({{"id", i + 1},
                           {"title", game.title},
                           {"version", game.server_version},
                           {"cover_path", cover}});
        if (game.recorded)
            install_locally(game.title, *game.recorded);
    }
    server.set_library(library);
    server.set_package(3, {200, "attachment; filename=\"PixelFarm.zip\"",
                           test::zip_bytes({{"PixelFarm.exe", std::string(8 << 20, 'x')}})});
    server.hold_packages();
    // Taller than at start, so that two whole rows of cards and the scroll bar show.
    app->resize(900, 720);
    show_library();
    dialogs.queue_answer(true);
    status_button("Pixel Farm")->click();
    ASSERT_TRUE(test::wait_until([&] {
        const auto covers = app->findChildren<QLabel*>("library_cover");
        QPushButton* downloading = status_button("Pixel Farm");
        return downloading && downloading->text().startsWith("⏬") &&
               std::all_of(covers.begin(), covers.end(), [](QLabel* cover) {
                   return cover->property(image_loader::LOADED_PATH).isValid();
               });
    })) << "the download or a cover did not arrive";
    for (const auto& game : shown) {
        EXPECT_TRUE(status_button(QString::fromStdString(game.title))->text().startsWith(game.text))
            << game.title;
    }
    EXPECT_EQ(column_count(), 3);
    EXPECT_TRUE(canvas()->verticalScrollBar()->isVisible());
    keep_picture("library");
    server.release();
    EXPECT_TRUE(wait_for_status("Pixel Farm", "► Играть"));
}

// Every card settled and every cover loaded, nothing in motion: scripts/screenshot-cards keeps
// these pictures, at the top and at the bottom of the grid, to compare builds pixel for pixel.
TEST_F(LibraryTest, PicturesWithEveryCoverLoaded) {
    struct ShownGame {
        std::string title;
        std::optional<std::string> recorded;  // nothing: not installed
        QColor from, to;
    };
    const std::vector<ShownGame> shown = {
        {"Neon Drift", "0.9", "#7B1FA2", "#00BCD4"},
        {"Тайга", "1.0", "#1B5E20", "#A5D6A7"},
        {"Pixel Farm", std::nullopt, "#F57F17", "#FFF59D"},
        {"Звёздный путь: Пролог долгой дороги домой сквозь туманность", std::nullopt, "#0D47A1",
         "#FF7043"},
        {"Глубина", "", "#263238", "#4DD0E1"},
        {"Крепость", "1.0", "#4E342E", "#FFB74D"},
        {"Орбита", std::nullopt, "#311B92", "#B39DDB"},
        {"Без обложки", std::nullopt, {}, {}},
    };
    json library = json::array();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const auto& game = shown[i];
        json record = {{"id", i + 1}, {"title", game.title}, {"version", "1.0"}};
        if (game.from.isValid()) {
            const std::string cover = "covers/" + std::to_string(i + 1) + ".png";
            server.add_cover("/" + cover, cover_picture(game.from, game.to, game.title));
            record["cover_path"] = cover;
        }
        library.push_back(record);
        if (game.recorded)
            install_locally(game.title, *game.recorded);
    }
    server.set_library(library);
    app->resize(900, 720);
    show_library();
    ASSERT_TRUE(test::wait_until([&] {
        const auto covers = app->findChildren<QLabel*>("library_cover");
        return std::count_if(covers.begin(), covers.end(), [](QLabel* cover) {
                   return cover->property(image_loader::LOADED_PATH).isValid();
               }) == 7;
    })) << "a cover did not arrive";
    ASSERT_TRUE(test::wait_for_pictures());
    // The pointer rests on the title, away from every button.
    QCursor::setPos(app->mapToGlobal(app->findChild<QLabel*>("navbar_title")->pos()));
    keep_picture("library-covers");
    status_button("Neon Drift")->setFocus(Qt::TabFocusReason);
    keep_picture("library-covers-focus");
    status_button("Neon Drift")->clearFocus();
    canvas()->verticalScrollBar()->setValue(canvas()->verticalScrollBar()->maximum());
    keep_picture("library-covers-bottom");
}

}  // namespace
}  // namespace zuvek
