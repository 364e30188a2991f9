#include "app/screens/submissions.h"

#include <gtest/gtest.h>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include "app/styles.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "pictures.h"
#include "publishing.h"
#include "support/files.h"
#include "support/picture_server.h"
#include "support/zip_builder.h"

namespace zuvek {
namespace {

using test::json;

constexpr const char* PUBLISHED = "/games/my/published";
constexpr const char* SUBMISSIONS = "/submissions/";

class DashboardTest : public test::PublishingTest {
  protected:
    // Shows the dashboard and waits until its data is drawn or its error shown.
    void open_dashboard() {
        open_window();
        app->submission_screen();
        ASSERT_TRUE(test::wait_until(
            [this] { return !find<QLabel>("loading_label") && test::wait_for_posted(*app); }));
    }

    QList<QFrame*> cards() const { return app->findChildren<QFrame*>("dashboard_card"); }

    QStringList card_titles() const { return test::texts_of<QLabel>(app.data(), "card_title"); }

    // The card whose title is `title`.
    QFrame* card(const QString& title) const {
        for (QFrame* card : cards()) {
            if (test::read_text(card->findChild<QLabel*>("card_title")) == title)
                return card;
        }
        return nullptr;
    }
};

TEST_F(DashboardTest, ShowsPublishedGamesThenOnlyTheWaitingSubmissions) {
    on_get(PUBLISHED, test::reply_json(200, json::array({
                                                {{"id", 1}, {"title", "Alpha"}, {"version", "2.0"}},
                                                {{"id", 2}, {"title", "Beta"}},
                                            })));
    on_get(SUBMISSIONS,
           test::reply_json(200, json::array({
                                     {{"title", "P1"}, {"version", "1.1"}, {"status", "pending"}},
                                     {{"title", "Done"}, {"status", "approved"}},
                                     {{"title", "P2"}, {"status", "Ожидает"}},
                                     {{"title", "No"}, {"status", "rejected"}},
                                     {{"title", "Case"}, {"status", "Pending"}},
                                     {{"title", "Bare"}},
                                 })));
    open_dashboard();

    EXPECT_EQ(card_titles(),
              (QStringList{"Alpha (v2.0)", "Beta (v1.0)", "P1 (v1.1)", "P2 (v1.0)"}));
    EXPECT_EQ(test::texts_of<QLabel>(app.data()).filter(":"),
              (QStringList{"Опубликованные игры:", "На модерации:"}));
    // Only published games can get a new version.
    EXPECT_NE(card("Alpha (v2.0)")->findChild<QPushButton*>("update_game_button"), nullptr);
    EXPECT_EQ(card("P1 (v1.1)")->findChild<QPushButton*>(), nullptr);
    EXPECT_TRUE(dialogs.dialogs().empty());
    EXPECT_TRUE(shows_label("Ваши игры"));
    EXPECT_NE(button_with_text("+ Предложить игру"), nullptr);
    // The list lies on the window's dark background: between the heading and a card, and
    // beside the cards.
    const QFrame* first = card("Alpha (v2.0)");
    const QPoint above_card = first->mapTo(app.data(), QPoint(1, -2));
    const QPoint beside_card = first->mapTo(app.data(), QPoint(first->width() + 20, 5));
    EXPECT_EQ(test::pixel_at(app.data(), above_card), QColor(Styles::BG));
    EXPECT_EQ(test::pixel_at(app.data(), beside_card), QColor(Styles::BG));
}

// "✏ Обновить" of a game without an id would send its new version as a new game.
TEST_F(DashboardTest, PublishedRecordsWithoutIdOrTitleGetNoCard) {
    on_get(PUBLISHED, test::reply_json(200, json::array({
                                                {{"title", "Без id"}},
                                                {{"id", 2}},
                                                {{"id", "3"}, {"title", "Текстовый id"}},
                                                {{"id", 4}, {"title", "Годная"}},
                                            })));
    on_get(SUBMISSIONS, test::reply_json(200, json::array()));
    open_dashboard();

    EXPECT_EQ(card_titles(), QStringList{"Годная (v1.0)"});
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(DashboardTest, CoverSlotOnlyForGamesWithACoverPath) {
    // A cover already in the cache shows at once; the others are fetched in the background.
    std::filesystem::create_directories("cache");
    QImage red(60, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save("cache/60x60_alpha.png"));
    on_get(PUBLISHED, test::reply_json(
                          200, json::array({
                                   {{"id", 1}, {"title", "A"}, {"cover_path", "covers\\alpha.png"}},
                                   {{"id", 2}, {"title", "B"}, {"cover_path", ""}},
                                   {{"id", 3}, {"title", "C"}, {"cover_path", nullptr}},
                                   {{"id", 4}, {"title", "D"}},
                               })));
    on_get(SUBMISSIONS, test::reply_json(200, json::array()));
    open_dashboard();

    QLabel* cover = card("A (v1.0)")->findChild<QLabel*>("card_cover");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->pixmap().size(), QSize(60, 60));
    EXPECT_TRUE(test::is_colour(test::centre_of(cover->pixmap()), Qt::red));
    for (const char* title : {"B (v1.0)", "C (v1.0)", "D (v1.0)"})
        EXPECT_EQ(card(title)->findChild<QLabel*>("card_cover"), nullptr) << title;
}

TEST_F(DashboardTest, CardWithoutAPictureWhenTheCoverCannotBeMade) {
    // A file where the picture cache's folder should be.
    test::write_file("cache", "");
    on_get(PUBLISHED,
           test::reply_json(
               200, json::array({{{"id", 1}, {"title", "A"}, {"cover_path", "covers/a.png"}}})));
    on_get(SUBMISSIONS, test::reply_json(200, json::array()));
    open_dashboard();

    ASSERT_NE(card("A (v1.0)"), nullptr);
    EXPECT_EQ(card("A (v1.0)")->findChild<QLabel*>("card_cover"), nullptr);
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(DashboardTest, NothingPublishedNothingWaitingLeavesAnEmptyArea) {
    on_get(PUBLISHED, test::reply_json(200, json::array()));
    on_get(SUBMISSIONS,
           test::reply_json(200, json::array({{{"title", "X"}, {"status", "rejected"}}})));
    open_dashboard();

    EXPECT_TRUE(cards().empty());
    EXPECT_NE(find<QScrollArea>("dashboard_canvas"), nullptr);
    EXPECT_EQ(find<QWidget>("dashboard_inner")->findChildren<QLabel*>().size(), 0);
    EXPECT_TRUE(shows_label("Ваши игры"));
    EXPECT_TRUE(dialogs.dialogs().empty());
}

struct FailureCase {
    const char* name;
    int published_status;
    int submissions_status;
    std::size_t submission_requests;
    const char* message_start;
};

class DashboardFailureTest : public DashboardTest,
                             public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DashboardFailureTest, ShowsTheLoadErrorAndNoList) {
    const FailureCase& c = GetParam();
    auto games = json::array({{{"id", 1}, {"title", "Alpha"}}});
    on_get(PUBLISHED, test::reply_json(c.published_status,
                                       c.published_status == 200 ? games : json{{"detail", "x"}}));
    on_get(SUBMISSIONS, test::reply_json(c.submissions_status, json{{"detail", "нет"}}));
    open_dashboard();
    ASSERT_TRUE(wait_for_shown(1));

    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].title, "Ошибка загрузки");
    EXPECT_TRUE(shown[0].message.startsWith(c.message_start)) << shown[0].message.toStdString();
    EXPECT_EQ(received(SUBMISSIONS).size(), c.submission_requests);
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(find<QScrollArea>("dashboard_canvas"), nullptr);
    EXPECT_NE(button_with_text("+ Предложить игру"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, DashboardFailureTest,
    ::testing::Values(FailureCase{"SecondFails", 200, 500, 1, "500 Server Error"},
                      FailureCase{"FirstFails", 403, 200, 0, "403 Client Error"}),
    [](const auto& info) { return std::string(info.param.name); });

struct EditCase {
    const char* name;
    json game;
    QString version;
    QString price;
    bool free;
};

class DashboardEditTest : public DashboardTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(DashboardEditTest, UpdateOpensTheFormFilledFromTheGame) {
    const EditCase& c = GetParam();
    on_get(PUBLISHED, test::reply_json(200, json::array({c.game})));
    on_get(SUBMISSIONS, test::reply_json(200, json::array()));
    open_dashboard();
    QPushButton* update = find<QPushButton>("update_game_button");
    ASSERT_NE(update, nullptr);
    update->click();

    EXPECT_TRUE(shows_label("Редактирование игры"));
    EXPECT_EQ(find<QLineEdit>("version_entry")->text(), c.version);
    EXPECT_EQ(find<QLineEdit>("title_entry")->text(), "Игра");
    EXPECT_EQ(find<QPlainTextEdit>("description_box")->toPlainText(), "Описание");
    QLineEdit* price = find<QLineEdit>("price_entry");
    EXPECT_EQ(price->text(), c.price);
    EXPECT_EQ(price->isEnabled(), !c.free);
    EXPECT_EQ(find<QCheckBox>("free_checkbox")->isChecked(), c.free);
    EXPECT_EQ(find<QLabel>("cover_path_label")->text(), "Обложка не выбрана");
}

json game(const json& fields) {
    json record = {
        {"id", 9}, {"title", "Игра"}, {"description", "Описание"}, {"cover_path", "c.png"}};
    record.update(fields);
    return record;
}

INSTANTIATE_TEST_SUITE_P(
    Games, DashboardEditTest,
    ::testing::Values(EditCase{"Free", game({{"price", 0}, {"version", "1.1"}}), "1.2", "", true},
                      EditCase{"Paid", game({{"price", 150}, {"version", "1.9"}}), "2.0", "150",
                               false},
                      EditCase{"NoVersion", game({{"price", 5}}), "1.1", "5", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashboardTest, ProposeOpensTheEmptyForm) {
    on_get(PUBLISHED, test::reply_json(200, json::array()));
    on_get(SUBMISSIONS, test::reply_json(200, json::array()));
    open_dashboard();
    button_with_text("+ Предложить игру")->click();

    EXPECT_TRUE(shows_label("Предложить игру"));
    EXPECT_EQ(find<QLineEdit>("version_entry")->text(), "1.0");
    EXPECT_EQ(find<QLineEdit>("title_entry")->text(), "");
    EXPECT_FALSE(find<QCheckBox>("free_checkbox")->isChecked());
    EXPECT_TRUE(find<QLineEdit>("price_entry")->isEnabled());
}

TEST_F(DashboardTest, WheelMovesTheListOneTenthOfItsHeightPerNotch) {
    json waiting = json::array();
    for (int i = 0; i < 40; ++i)
        waiting.push_back({{"title", "Игра " + std::to_string(i)}, {"status", "pending"}});
    on_get(PUBLISHED, test::reply_json(200, json::array()));
    on_get(SUBMISSIONS, test::reply_json(200, waiting));
    open_dashboard();
    auto* canvas = find<QScrollArea>("dashboard_canvas");
    QScrollBar* bar = canvas->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const int unit = canvas->viewport()->height() / 10;

    auto turn = [&](int delta, QWidget* over) {
        const QPointF at(over->width() / 2.0, over->height() / 2.0);
        QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(over, &wheel);
    };
    turn(-120, canvas->viewport());
    EXPECT_EQ(bar->value(), unit);
    turn(-120, canvas->viewport());
    EXPECT_EQ(bar->value(), 2 * unit);
    turn(120, canvas->viewport());
    EXPECT_EQ(bar->value(), unit);
}

TEST_F(DashboardTest, AnswerAfterLeavingIsDropped) {
    on_get(PUBLISHED, [this](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        test::reply_json(200, json::array({{{"id", 1}, {"title", "Alpha"}}}))({}, response);
    });
    on_get(SUBMISSIONS, test::reply_json(200, json::array()));
    open_window();
    app->submission_screen();
    ASSERT_TRUE(test::wait_until([this] { return !received(PUBLISHED).empty(); }));
    app->clear();
    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return !received(SUBMISSIONS).empty(); }));

    EXPECT_FALSE(test::wait_until([this] { return !cards().empty() || dialogs.count() > 0; },
                                  std::chrono::milliseconds(500)));
}

}  // namespace
}  // namespace zuvek
