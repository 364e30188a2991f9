#include "app/screens/store.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/state.h"
#include "app/styles.h"
#include "core/api.h"
#include "core/config.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/screenshot.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "pictures.h"
#include "support/https_server.h"
#include "support/picture_server.h"
#include "support/replies.h"

namespace zuvek {
namespace {

using json = nlohmann::json;
using test::Handler;
using test::reply;
using test::reply_json;

json game(long long id, const std::string& title, long long price) {
    return {{"id", id}, {"title", title}, {"price", price}, {"cover_path", nullptr}};
}

QColor cover_colour(int game_id) {
    return QColor::fromHsv(game_id * 47 % 360, 200, 230);
}

json catalogue_of(int count) {
    json games = json::array();
    for (int i = 1; i <= count; ++i)
        games.push_back(game(i, "Игра " + std::to_string(i), 100 * i));
    return games;
}

class StoreTest : public test::ScreenTest {
  protected:
    void TearDown() override {
        gate.release();
        // Cover downloads end before their server does.
        EXPECT_TRUE(test::wait_for_pictures());
        ScreenTest::TearDown();
    }

    // Starts the server with the handlers set so far and opens the window, signed in.
    void open_signed_in() {
        server.server().Get("/games/",
                            [this](const auto& req, auto& res) { catalogue_handler(req, res); });
        server.server().Get("/library/",
                            [this](const auto& req, auto& res) { library_handler(req, res); });
        server.server().Post(R"(/library/(\d+)/)",
                             [this](const auto& req, auto& res) { buy_handler(req, res); });
        server.server().Get(R"(/covers/(\d+)\.png)", [](const auto& req, auto& res) {
            const QColor colour = cover_colour(std::stoi(req.matches[1]));
            res.set_content(test::encode_picture(colour, QSize(300, 200)), "image/png");
        });
        open_window();
        api::set_token("token-1");
        state::set_user({{"username", "player"}});
        state::set_is_admin(is_admin);
        state::set_games(api::game_records(owned));
    }

    // Draws the store and waits until the catalogue's answer has been drawn.
    void open_store() {
        open_signed_in();
        app->store_screen();
        ASSERT_TRUE(wait_until_drawn());
    }

    bool wait_until_drawn() {
        return test::wait_until([this] {
                   auto* loading = app->findChild<QLabel*>("store_loading");
                   return loading && loading->isHidden();
               }) &&
               test::wait_for_posted(*app);
    }

    // Lets layouts and pending resizes settle.
    static void settle() {
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
    }

    QList<QFrame*> cards() const { return app->findChildren<QFrame*>("store_card"); }
    QPushButton* buy_button(int card) const {
        return cards().at(card)->findChild<QPushButton*>("buy_button");
    }
    QString card_text(int card, const char* name) const {
        return test::read_text(cards().at(card)->findChild<QLabel*>(name));
    }
    QScrollArea* canvas() const { return app->findChild<QScrollArea*>("store_canvas"); }
    QWidget* navbar() const { return app->findChild<QWidget*>("navbar"); }

    // Where `card` stands in the grid of cards.
    QRect in_grid(QFrame* card) const {
        return {card->mapTo(canvas()->widget(), QPoint()), card->size()};
    }
    // Cards in the grid's first row.
    int columns() const {
        settle();
        const auto all = cards();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](QFrame* card) {
            return in_grid(card).y() == in_grid(all.front()).y();
        }));
    }

    // Resizes the window so that the canvas's view is `width` wide. The window is tall enough
    // for a scroll bar never to take width from the view.
    void set_canvas_width(int width) {
        app->resize(app->width(), 2500);
        settle();
        const int outside = app->width() - canvas()->viewport()->width();
        app->resize(width + outside, 2500);
        settle();
        ASSERT_EQ(canvas()->viewport()->width(), width);
        ASSERT_FALSE(canvas()->verticalScrollBar()->isVisible());
    }

    // At `at` in the target's coordinates, or at its centre.
    void send_wheel(QWidget* target, int delta, std::optional<QPointF> position = {}) {
        const QPointF at =
            position.value_or(QPointF(target->width() / 2.0, target->height() / 2.0));
        QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
    }

    bool is_admin = false;
    json owned = json::array();
    Handler catalogue_handler = reply_json(200, catalogue_of(3));
    Handler library_handler = reply_json(200, json::array());
    Handler buy_handler = reply_json(200, {{"status", "ok"}});
};

TEST_F(StoreTest, ColumnsFollowTheCanvasWidth) {
    catalogue_handler = reply_json(200, catalogue_of(6));
    open_store();
    ASSERT_EQ(cards().size(), 6);
    EXPECT_EQ(columns(), 2) << "at the window's initial size";

    for (auto [width, expected] : {std::pair{840, 3}, {839, 2}, {559, 1}, {560, 2}, {1200, 4}}) {
        set_canvas_width(width);
        EXPECT_EQ(columns(), expected) << "canvas " << width << " px wide";
    }
}

TEST_F(StoreTest, GridKeepsItsNaturalWidthAtTheLeft) {
    open_store();
    set_canvas_width(1200);
    const QRect first = in_grid(cards().front());
    EXPECT_EQ(first.topLeft(), QPoint(10, 10));
    EXPECT_EQ(in_grid(cards().at(1)).x(), first.right() + 1 + 20);
    EXPECT_LT(in_grid(cards().back()).right(), 1200 - first.width());
}

TEST_F(StoreTest, CardsShowTitlePriceAndWhetherTheGameIsOwned) {
    catalogue_handler = reply_json(
        200,
        json::array({game(1, "Свободная", 0), game(2, "Дорогая", 1500), game(3, "Своя", 300)}));
    owned = json::array({{{"id", 3}, {"title", "Своя"}}});
    open_store();
    ASSERT_EQ(cards().size(), 3);

    EXPECT_EQ(card_text(0, "card_title"), "Свободная");
    EXPECT_EQ(card_text(0, "card_price"), "0 ₽");
    EXPECT_EQ(card_text(1, "card_price"), "1500 ₽");
    for (int card : {0, 1}) {
        EXPECT_EQ(buy_button(card)->text(), "Купить");
        EXPECT_TRUE(buy_button(card)->isEnabled());
        EXPECT_EQ(test::background_of(buy_button(card)), QColor(Styles::ACCENT));
    }
    EXPECT_EQ(buy_button(2)->text(), "Куплено");
    EXPECT_FALSE(buy_button(2)->isEnabled());
    EXPECT_EQ(test::background_of(buy_button(2)), QColor("#888888"));

    QTest::mouseClick(buy_button(2), Qt::LeftButton);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(requests("POST", "/library/3/").size(), 0u);
}

TEST_F(StoreTest, RecordsWithoutIdTitleOrPriceGetNoCard) {
    catalogue_handler =
        reply_json(200, json::array({{{"title", "Без номера"}, {"price", 10}},
                                     {{"id", 2}, {"price", 10}},
                                     {{"id", 3}, {"title", "Без цены"}},
                                     {{"id", "4"}, {"title", "Номер текстом"}, {"price", 10}},
                                     game(5, "Годная", 10)}));
    open_store();
    ASSERT_EQ(cards().size(), 1);
    EXPECT_EQ(card_text(0, "card_title"), "Годная");
}

TEST_F(StoreTest, CatalogueWithoutGamesSaysTheStoreIsEmpty) {
    for (const json& answer : {json::array(), json::array({{{"title", "Без номера"}}})}) {
        catalogue_handler = reply_json(200, answer);
        if (!app)
            open_signed_in();
        app->store_screen();
        ASSERT_TRUE(wait_until_drawn());
        EXPECT_TRUE(shows_visible_label("Магазин пуст")) << answer.dump();
        EXPECT_EQ(canvas(), nullptr);
    }
}

TEST_F(StoreTest, TopBarHasAdministratorsButtonOnlyForAdministrators) {
    for (bool admin : {true, false}) {
        if (!app)
            open_signed_in();
        state::set_is_admin(admin);
        app->store_screen();
        settle();
        const QStringList expected = admin
                                         ? QStringList{"Выход", "Админка", "Профиль", "Библиотека"}
                                         : QStringList{"Выход", "Профиль", "Библиотека"};
        EXPECT_EQ(navbar_texts(), expected) << "admin " << admin;
        EXPECT_EQ(test::read_text(app->findChild<QLabel*>("navbar_title")), "Магазин");
    }
}

TEST_F(StoreTest, SignOutFromTheTopBarShowsTheLoginScreen) {
    open_store();
    button_with_text("Выход", navbar())->click();
    EXPECT_NE(app->findChild<QPushButton*>("login_button"), nullptr);
    EXPECT_TRUE(state::user().is_null());
    EXPECT_TRUE(console.contains("[Launcher] Выход из аккаунта..."));
}

TEST_F(StoreTest, PurchaseRedrawsTheStoreThenTellsOfTheSuccess) {
    bool bought = false;
    buy_handler = test::held(gate, [&bought](const auto&, auto& res) {
        bought = true;
        res.set_content("{}", "application/json");
    });
    library_handler = [&bought](const auto&, auto& res) {
        res.set_content(bought ? json::array({game(2, "Игра 2", 200)}).dump() : "[]",
                        "application/json");
    };
    open_store();
    QPointer<QPushButton> pressed = buy_button(1);
    QTest::mouseClick(pressed, Qt::LeftButton);
    EXPECT_EQ(pressed->text(), "⏳ Покупка...");
    EXPECT_FALSE(pressed->isEnabled());
    EXPECT_EQ(test::background_of(pressed), QColor("#555555"));

    bool redrawn_before_dialog = false;
    dialogs.on_dialog([&](const auto&) {
        redrawn_before_dialog = pressed.isNull() && canvas() == nullptr &&
                                app->findChild<QLabel*>("store_loading") != nullptr;
    });
    gate.release();
    ASSERT_TRUE(test::wait_until([&] { return dialogs.count() > 0; }));
    EXPECT_TRUE(redrawn_before_dialog);
    const std::vector<test::RecordedDialog> expected{
        {"info", "Успех", "Игра успешно добавлена в вашу библиотеку!"}};
    EXPECT_EQ(dialogs.dialogs(), expected);

    ASSERT_TRUE(wait_until_drawn());
    EXPECT_EQ(buy_button(1)->text(), "Куплено");
    EXPECT_FALSE(buy_button(1)->isEnabled());
    EXPECT_EQ(buy_button(0)->text(), "Купить");
    EXPECT_EQ(state::games(), api::game_records(json::array({game(2, "Игра 2", 200)})));
    EXPECT_EQ(requests("GET", "/games/").size(), 2u);
}

TEST_F(StoreTest, PurchaseWhoseLibraryCannotBeReReadStillSucceeds) {
    library_handler = reply(500, "{}");
    open_store();
    QTest::mouseClick(buy_button(0), Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return dialogs.count() > 0; }));
    EXPECT_EQ(dialogs.dialogs().front().title, "Успех");
    ASSERT_TRUE(wait_until_drawn());
    EXPECT_EQ(buy_button(0)->text(), "Купить");
    const std::string warning =
        "Warning: failed to refresh library state: 500 Server Error: "
        "Internal Server Error for url: " +
        server.origin() + "/library/";
    EXPECT_TRUE(console.contains(warning));
}

TEST_F(StoreTest, AlreadyOwnedAnswerRedrawsSilently) {
    buy_handler = reply_json(400, {{"detail", "Игра УЖЕ В БИБЛИОТЕКЕ пользователя"}});
    library_handler = reply_json(200, json::array({game(1, "Игра 1", 100)}));
    open_store();
    QPointer<QPushButton> pressed = buy_button(0);
    QTest::mouseClick(pressed, Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return pressed.isNull(); }));
    ASSERT_TRUE(wait_until_drawn());
    EXPECT_EQ(buy_button(0)->text(), "Куплено");
    EXPECT_EQ(dialogs.count(), 0u);
}

struct RefusedPurchase {
    const char* name;
    int status;
    std::string body;
    std::string reason;
};
void PrintTo(const RefusedPurchase& param, std::ostream* out) {
    *out << param.name;
}

class StoreRefusalTest : public StoreTest, public ::testing::WithParamInterface<RefusedPurchase> {};

TEST_P(StoreRefusalTest, RestoresTheButtonAndShowsTheError) {
    buy_handler = reply(GetParam().status, GetParam().body);
    open_store();
    QTest::mouseClick(buy_button(1), Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return dialogs.count() > 0; }));
    ASSERT_TRUE(test::wait_for_posted(*app));

    const QString error =
        QString::fromStdString(GetParam().reason + " for url: " + server.origin() + "/library/2/");
    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка", "Не удалось добавить игру: " + error}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_EQ(buy_button(1)->text(), "Купить");
    EXPECT_TRUE(buy_button(1)->isEnabled());
    EXPECT_EQ(test::background_of(buy_button(1)), QColor(Styles::ACCENT));
    EXPECT_EQ(requests("GET", "/games/").size(), 1u) << "the store was drawn again";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreRefusalTest,
    ::testing::Values(
        RefusedPurchase{"other_detail", 400, R"({"detail": "Недостаточно средств"})",
                        "400 Client Error: Bad Request"},
        RefusedPurchase{"no_detail", 400, R"({"error": "уже в библиотеке"})",
                        "400 Client Error: Bad Request"},
        RefusedPurchase{"not_json", 400, "уже в библиотеке", "400 Client Error: Bad Request"},
        RefusedPurchase{"owned_phrase_other_status", 409, R"({"detail": "Уже в библиотеке"})",
                        "409 Client Error: Conflict"},
        RefusedPurchase{"server_error", 500, "{}", "500 Server Error: Internal Server Error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, PurchaseWithoutConnectionRestoresTheButton) {
    open_store();
    test::UseServer offline("https://127.0.0.1:1", server.ca_file());
    QTest::mouseClick(buy_button(0), Qt::LeftButton);
    ASSERT_TRUE(test::wait_until([&] { return dialogs.count() > 0; }));
    ASSERT_TRUE(test::wait_for_posted(*app));

    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].title, "Ошибка");
    EXPECT_TRUE(shown[0].message.startsWith("Неожиданная ошибка: "))
        << shown[0].message.toStdString();
    EXPECT_GT(shown[0].message.size(), QString("Неожиданная ошибка: ").size());
    EXPECT_EQ(buy_button(0)->text(), "Купить");
    EXPECT_TRUE(buy_button(0)->isEnabled());
}

TEST_F(StoreTest, CatalogueThatIsNoListIsALoadFailure) {
    catalogue_handler = reply_json(200, {{"games", catalogue_of(2)}});
    open_signed_in();
    app->store_screen();
    ASSERT_TRUE(test::wait_until([&] { return shows_visible_label("Не удалось загрузить игры"); }));
    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка", "ответ сервера не является списком"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_FALSE(shows_visible_label("Магазин пуст"));
    EXPECT_TRUE(cards().empty());
}

TEST_F(StoreTest, CatalogueFailureShowsTheErrorThenSaysSo) {
    catalogue_handler = reply(500, "{}");
    open_signed_in();
    bool message_before_dialog = true;
    dialogs.on_dialog([&](const auto&) {
        message_before_dialog = shows_visible_label("Не удалось загрузить игры");
    });
    app->store_screen();
    ASSERT_TRUE(test::wait_until([&] { return shows_visible_label("Не удалось загрузить игры"); }));

    const QString error = "500 Server Error: Internal Server Error for url: " +
                          QString::fromStdString(server.origin()) + "/games/";
    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", error}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_FALSE(message_before_dialog);
    EXPECT_TRUE(app->findChild<QLabel*>("store_loading")->isHidden());
}

TEST_F(StoreTest, LeavingBeforeTheCatalogueArrivesDrawsNothing) {
    catalogue_handler = test::held(gate, reply_json(200, catalogue_of(3)));
    open_signed_in();
    app->store_screen();
    ASSERT_TRUE(test::wait_until([&] { return requests("GET", "/games/").size() == 1; }));
    app->library_screen();
    gate.release();
    // The answer has gone out; give the worker time to post what it would draw.
    QTest::qWait(300);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(cards().isEmpty());
    EXPECT_EQ(dialogs.count(), 0u);
}

TEST_F(StoreTest, ScrollBarOnlyWhileTheCardsAreTallerThanTheView) {
    catalogue_handler = reply_json(200, catalogue_of(1));
    open_store();
    settle();
    EXPECT_FALSE(canvas()->verticalScrollBar()->isVisible()) << "one card fits";

    catalogue_handler = reply_json(200, catalogue_of(6));
    app->store_screen();
    ASSERT_TRUE(wait_until_drawn());
    settle();
    EXPECT_TRUE(canvas()->verticalScrollBar()->isVisible()) << "three rows do not fit";

    app->resize(900, 2500);
    settle();
    EXPECT_FALSE(canvas()->verticalScrollBar()->isVisible()) << "the window grew past them";
}

TEST_F(StoreTest, WheelScrollsWholeNotchesWhereverThePointerIs) {
    catalogue_handler = reply_json(200, catalogue_of(12));
    open_store();
    // A second drawing must not leave a second wheel handler behind.
    app->store_screen();
    ASSERT_TRUE(wait_until_drawn());
    settle();
    QScrollBar* bar = canvas()->verticalScrollBar();
    const int unit = canvas()->viewport()->height() / 10;
    ASSERT_EQ(bar->singleStep(), unit);
    ASSERT_GT(bar->maximum(), 6 * unit);

    QWidget* title = app->findChild<QLabel*>("navbar_title");
    QWidget* card = cards().at(3);
    struct Notch {
        QWidget* target;
        int delta;
        int units;
    };
    for (const Notch& notch : {Notch{title, 120, -1}, Notch{card, -240, 2}, Notch{title, 60, 0},
                               Notch{card, -60, 0}, Notch{canvas()->viewport(), -120, 1}}) {
        bar->setValue(3 * unit);
        send_wheel(notch.target, notch.delta);
        EXPECT_EQ(bar->value(), (3 + notch.units) * unit) << "delta " << notch.delta;
    }
}

TEST_F(StoreTest, AfterLeavingTheStoreTheLibraryWheelIsTheLibrarysOwn) {
    catalogue_handler = reply_json(200, catalogue_of(12));
    library_handler = reply_json(200, catalogue_of(12));
    open_store();
    QPointer<QScrollArea> store_canvas = canvas();
    button_with_text("Библиотека", navbar())->click();
    ASSERT_TRUE(store_canvas.isNull());
    ASSERT_TRUE(test::wait_until([&] { return app->findChild<QScrollArea*>("library_canvas"); }));
    settle();
    auto* library = app->findChild<QScrollArea*>("library_canvas");
    QScrollBar* bar = library->verticalScrollBar();
    const int unit = library->viewport()->height() / 10;
    ASSERT_GT(bar->maximum(), 2 * unit);

    // Over the library's background one event scrolls one unit, whatever its delta (the store
    // would scroll two).
    send_wheel(library->viewport(), -240, QPointF(3, 3));
    EXPECT_EQ(bar->value(), unit);
    // Outside its canvas the library's wheel does nothing (the store's scrolled anywhere).
    send_wheel(app->findChild<QLabel*>("navbar_title"), 120);
    EXPECT_EQ(bar->value(), unit);
}

TEST_F(StoreTest, ScreenshotWithCoversSwappedInPlace) {
    json games = catalogue_of(5);
    for (json& record : games)
        record["cover_path"] = "covers/" + record["id"].dump() + ".png";
    games[1]["title"] = "Очень длинное название игры, которое не помещается в одну строку";
    games[2]["cover_path"] = nullptr;
    owned = json::array({games[3]});
    catalogue_handler = reply_json(200, games);
    open_store();

    QList<QLabel*> covers;
    for (QFrame* card : cards())
        covers << card->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(covers.size(), 5);
    auto shows_cover = [&](int card) {
        return test::is_colour(test::centre_of(covers[card]->pixmap()), cover_colour(card + 1));
    };
    ASSERT_TRUE(test::wait_until([&] {
        for (int card : {0, 1, 3, 4}) {
            if (!shows_cover(card))
                return false;
        }
        return true;
    }));
    EXPECT_TRUE(test::shows_placeholder(covers[2]->pixmap(), QSize(250, 180)));
    EXPECT_GT(cards().at(1)->findChild<QLabel*>("card_title")->height(),
              cards().at(0)->findChild<QLabel*>("card_title")->height())
        << "the long title is wrapped";
    EXPECT_LE(cards().at(1)->findChild<QLabel*>("card_title")->width(), 230);

    // Rests the pointer on the title, away from every button.
    QCursor::setPos(app->mapToGlobal(app->findChild<QLabel*>("navbar_title")->pos()));
    settle();
    QTest::qWait(200);
    EXPECT_TRUE(test::save_screenshot(app.data(), "store"));
    // The whole grid, for scripts/screenshot-cards to compare builds with.
    keep_picture("store-covers");
    buy_button(0)->setFocus(Qt::TabFocusReason);
    keep_picture("store-covers-focus");
    buy_button(0)->clearFocus();
    canvas()->verticalScrollBar()->setValue(canvas()->verticalScrollBar()->maximum());
    keep_picture("store-covers-bottom");
}

}  // namespace
}  // namespace zuvek
