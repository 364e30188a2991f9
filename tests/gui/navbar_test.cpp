#include "app/components/navbar.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/launcher.h"
#include "app/state.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/widget_look.h"
#include "support/https_server.h"

namespace zuvek {
namespace {

// Nothing listens on port 1: the login screen's version check and the gate fail fast, so the
// gated routes draw their screens.
class NavbarTest : public test::OfflineWindowTest {
  protected:
    void SetUp() override {
        OfflineWindowTest::SetUp();
        state::set_user({{"username", "marina"}});
        app->show();
    }

    // Draws the bar alone on a cleared window and returns its button texts from left to right.
    QStringList draw(bool show_back, std::optional<QString> title,
                     std::optional<QString> active_page) {
        app->clear();
        navbar::render(*app, show_back, title, active_page);
        QApplication::processEvents();
        return navbar_texts();
    }

    QString title() const { return test::read_text(app->findChild<QLabel*>("navbar_title")); }
};

struct BarCase {
    bool is_admin;
    std::optional<QString> active_page;
    QStringList expected;
};

TEST_F(NavbarTest, FullBarShowsItsButtonsInOrderFromTheLeft) {
    const std::vector<BarCase> cases{
        {true, "library", {"Админка", "Выйти", "Магазин", "Разработчикам", "Профиль"}},
        {false, "library", {"Выйти", "Магазин", "Разработчикам", "Профиль"}},
        {false, std::nullopt, {"Выйти", "Магазин", "Библиотека", "Разработчикам", "Профиль"}},
        {true, "store", {"Админка", "Выйти", "Магазин", "Библиотека", "Разработчикам", "Профиль"}},
    };
    for (const auto& c : cases) {
        state::set_is_admin(c.is_admin);
        EXPECT_EQ(draw(false, "Библиотека", c.active_page), c.expected)
            << "admin " << c.is_admin << ", page " << c.active_page.value_or("none").toStdString();
    }
}

TEST_F(NavbarTest, TitleLeftOfEveryButton) {
    draw(false, "Библиотека", "library");
    const int title_right = app->findChild<QLabel*>("navbar_title")->geometry().right();
    for (auto* b : app->findChild<QWidget*>("navbar")->findChildren<QPushButton*>())
        EXPECT_GT(b->x(), title_right) << b->text().toStdString();
    EXPECT_EQ(title(), "Библиотека");
}

TEST_F(NavbarTest, TitleTable) {
    draw(false, std::nullopt, std::nullopt);
    EXPECT_EQ(title(), "Библиотека — marina");
    draw(true, std::nullopt, std::nullopt);
    EXPECT_EQ(title(), "");
    draw(true, "Центр разработчика", std::nullopt);
    EXPECT_EQ(title(), "Центр разработчика");
}

// The sign-in response is kept as the server sent it; a username of another type must not break
// every screen that draws the bar.
TEST_F(NavbarTest, DefaultTitleWithoutATextUsername) {
    for (const nlohmann::json& user :
         {nlohmann::json(), nlohmann::json{{"username", 5}}, nlohmann::json{{"username", nullptr}},
          nlohmann::json::array({"marina"})}) {
        state::set_user(user);
        draw(false, std::nullopt, std::nullopt);
        EXPECT_EQ(title(), "Библиотека — ") << user.dump();
    }
}

struct WholeTitleCase {
    bool show_back;
    QString title;
    std::optional<QString> active_page;
};

// With the fonts here the administrator's full bar is wider than the window at its natural
// size: the buttons give up some padding, and every text stays whole.
TEST_F(NavbarTest, TitlesAndButtonsShowWholeAt900WithTheAdministratorsBar) {
    state::set_is_admin(true);
    const std::vector<WholeTitleCase> cases{
        {false, "Библиотека", "library"},
        {true, "Центр разработчика", std::nullopt},
    };
    for (const auto& c : cases) {
        draw(c.show_back, c.title, c.active_page);
        ASSERT_EQ(app->width(), 900);
        auto* bar = app->findChild<QWidget*>("navbar");
        auto* label = app->findChild<QLabel*>("navbar_title");
        const std::string name = c.title.toStdString();
        EXPECT_EQ(bar->width(), 900) << name;
        EXPECT_GE(label->width(), label->fontMetrics().horizontalAdvance(c.title)) << name;
        EXPECT_TRUE(label->toolTip().isEmpty()) << name << ": shortened";
        int left = label->geometry().right();
        auto buttons = bar->findChildren<QPushButton*>();
        std::sort(buttons.begin(), buttons.end(),
                  [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
        for (QPushButton* b : buttons) {
            EXPECT_GT(b->x(), left) << name << ": " << b->text().toStdString() << " overlaps";
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 10)
                << name << ": " << b->text().toStdString();
            left = b->geometry().right();
        }
        EXPECT_LE(left, 900 - 5) << name;
    }
}

// An override in the name would turn the words after it round.
TEST_F(NavbarTest, TheUsernameIsPlainTextThatCannotTurnTheTitleRound) {
    const QString name = QString("<i>") + QChar(0x202E) + "xy";
    state::set_user({{"username", name.toStdString()}});
    draw(false, std::nullopt, "library");
    auto* label = app->findChild<QLabel*>("navbar_title");
    EXPECT_EQ(test::read_text(label), "Библиотека — " + name);
    EXPECT_EQ(test::picture_of(label), test::plain_text_picture(label, "Библиотека — <i>xy"));
    EXPECT_TRUE(label->toolTip().isEmpty()) << "the title is not shortened";
}

TEST_F(NavbarTest, TitleThatCannotFitIsShortenedAtItsEnd) {
    state::set_is_admin(true);
    const QString name(60, QChar(u'ж'));
    state::set_user({{"username", name.toStdString()}});
    draw(false, std::nullopt, std::nullopt);
    auto* label = app->findChild<QLabel*>("navbar_title");
    const QString whole = "Библиотека — " + name;
    EXPECT_EQ(test::read_text(label), whole);
    EXPECT_EQ(app->size(), QSize(900, 600));
    EXPECT_EQ(app->minimumSize(), QSize(0, 0));
    EXPECT_EQ(app->findChild<QWidget*>("navbar")->width(), 900);
    EXPECT_LT(label->width(), label->fontMetrics().horizontalAdvance(whole));
    EXPECT_GT(label->width(), 0) << "the buttons have left no room";
    EXPECT_EQ(label->toolTip(), whole);
    EXPECT_TRUE(test::shows_color(label, QColor("#4CAF50"))) << "the shortened title is drawn";
    // Narrowed until the title is gone, the buttons still keep their texts whole.
    app->resize(700, 600);
    QApplication::processEvents();
    for (QPushButton* b : app->findChild<QWidget*>("navbar")->findChildren<QPushButton*>())
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
            << b->text().toStdString();
}

TEST_F(NavbarTest, BackBarHasOnlyBackWhichLeadsToTheLibrary) {
    state::set_is_admin(true);
    EXPECT_EQ(draw(true, std::nullopt, std::nullopt), QStringList{"Назад"});
    button_with_text("Назад")->click();
    const auto labels = app->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
        return l->text() == "Библиотека";
    })) << "the library screen is not shown";
    EXPECT_EQ(button_with_text("Назад"), nullptr);
}

TEST_F(NavbarTest, SignOutShowsTheLoginScreen) {
    state::set_is_admin(true);
    draw(false, "Библиотека", "library");
    button_with_text("Выйти")->click();
    EXPECT_TRUE(state::user().is_null());
    EXPECT_FALSE(state::is_admin());
    EXPECT_NE(app->findChild<QPushButton*>("login_button"), nullptr);
    EXPECT_TRUE(console.contains("[Launcher] Выход из аккаунта..."));
}

}  // namespace
}  // namespace zuvek
