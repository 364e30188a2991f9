// The window keeps the size the user gave it on every screen, and tall screens scroll inside it.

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

#include <functional>
#include <string>
#include <vector>

#include "app/components/container.h"
#include "app/screens/submissions.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "publishing.h"

namespace zuvek {
namespace {

using test::json;

const json GAMES = json::array({{{"id", 1}, {"title", "Игра"}, {"version", "1.0"}, {"price", 10}}});
const json ACCOUNT = {{"id", 5}, {"username", "admin"}, {"is_admin", true}};

QScrollArea* screen_area(Launcher& app) {
    return app.findChild<QScrollArea*>("screen_area");
}

void turn_wheel(QWidget* over, int delta) {
    const QPointF at(over->width() / 2.0, over->height() / 2.0);
    QWheelEvent wheel(at, over->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(over, &wheel);
}

// Signed in as an administrator against a server that answers every screen's request.
class WindowSizeTest : public test::PublishingTest {
  protected:
    void SetUp() override {
        post_handler("/users/login/", test::reply_json(200, {{"access_token", "token-1"},
                                                             {"username", "admin"},
                                                             {"is_admin", true}}));
        on_get("/library/", test::reply_json(200, GAMES));
        on_get("/games/", test::reply_json(200, GAMES));
        on_get("/users/me/", test::reply_json(200, ACCOUNT));
        on_get("/games/my/published", test::reply_json(200, GAMES));
        on_get("/submissions/", test::reply_json(200, json::array()));
        on_get("/admin/submissions/", test::reply_json(200, json::array()));
    }

    // Waits until the widget named `name`, or a label reading it, shows: the screen's data has
    // been drawn.
    bool wait_until_shown(const QString& name) {
        return test::wait_until([this, name] {
                   for (QWidget* widget : app->findChildren<QWidget*>()) {
                       auto* label = qobject_cast<QLabel*>(widget);
                       if ((widget->objectName() == name ||
                            (label && test::read_text(label) == name)) &&
                           widget->isVisible())
                           return true;
                   }
                   return false;
               }) &&
               test::wait_for_posted(*app);
    }

    void open_form() {
        open_window();
        screens::submissions::render_form(*app);
        ASSERT_TRUE(test::wait_for_posted(*app));
        QApplication::processEvents();
    }
};

struct Step {
    const char* name;
    std::function<void()> go;
    QString drawn;  // what shows once the screen is drawn
};

TEST_F(WindowSizeTest, StaysAt900By600OnEveryScreen) {
    open_window();
    ASSERT_EQ(app->size(), QSize(900, 600));
    auto nav = [this](const char* text) {
        return [this, text] {
            QPushButton* button = button_with_text(text);
            ASSERT_NE(button, nullptr) << text;
            QTest::mouseClick(button, Qt::LeftButton);
        };
    };
    const std::vector<Step> road{
        {"login",
         [this] {
             type_into("login_entry", "admin");
             type_into("password_entry", "secret");
             click("login_button");
         },
         "library_canvas"},
        {"store", nav("Магазин"), "store_canvas"},
        {"profile", nav("Профиль"), "delete_account_button"},
        // The profile has only "Назад"; the bar of the library leads here too.
        {"dashboard", [this] { app->submission_screen(); }, "dashboard_canvas"},
        {"form", nav("+ Предложить игру"), "submit_button"},
        {"library", nav("Назад"), "library_canvas"},
        {"moderation", nav("Админка"), "Нет заявок на модерацию"},
        {"back", nav("Назад"), "library_canvas"},
    };
    for (const Step& step : road) {
        step.go();
        ASSERT_TRUE(wait_until_shown(step.drawn)) << step.name;
        QApplication::processEvents();
        EXPECT_EQ(app->size(), QSize(900, 600)) << step.name;
        EXPECT_EQ(app->minimumSize(), QSize(0, 0)) << step.name;
        // Nothing wider than the window: no sideways scrolling at its first size.
        EXPECT_FALSE(screen_area(*app)->horizontalScrollBar()->isVisible()) << step.name;
    }
    EXPECT_TRUE(button_with_text("Админка")) << "back on the library";
}

TEST_F(WindowSizeTest, SizeGivenByTheUserIsKept) {
    open_window();
    app->resize(500, 400);
    const std::vector<std::pair<void (Launcher::*)(), QString>> screens{
        {&Launcher::library_screen, "library_canvas"},
        {&Launcher::profile_screen, "delete_account_button"},
        {&Launcher::submission_screen, "dashboard_canvas"}};
    for (const auto& [route, drawn] : screens) {
        (app.data()->*route)();
        ASSERT_TRUE(wait_until_shown(drawn)) << drawn.toStdString();
        QApplication::processEvents();
        EXPECT_EQ(app->size(), QSize(500, 400));
        EXPECT_EQ(app->minimumSize(), QSize(0, 0));
    }
}

TEST_F(WindowSizeTest, FormSubmitIsReachedByScrollingAndPressed) {
    open_form();
    QScrollArea* area = screen_area(*app);
    QPushButton* submit = button("submit_button");
    ASSERT_NE(submit, nullptr);
    auto visible = [&] {
        const QRect shown = submit->rect().translated(submit->mapTo(area->viewport(), QPoint()));
        return area->viewport()->rect().contains(shown);
    };
    EXPECT_EQ(app->size(), QSize(900, 600));
    ASSERT_FALSE(visible()) << "the form fits; nothing to scroll";
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());

    // A widget of the form that does not scroll passes the wheel on to the screen's viewport.
    for (int notch = 0; notch < 20 && !visible(); ++notch)
        turn_wheel(area->viewport(), -120);
    ASSERT_TRUE(visible()) << "scrolled to " << area->verticalScrollBar()->value();

    QTest::mouseClick(submit, Qt::LeftButton);
    ASSERT_TRUE(wait_for_shown(1));
    EXPECT_EQ(dialogs.dialogs().front().message, "Введите название игры");

    screens::submissions::render_form(*app);
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), 0) << "the next screen starts at its top";
    EXPECT_GT(area->verticalScrollBar()->maximum(), 0);
}

// Where a screen's loading, empty or failure message stands: its distance from the widget
// above it, as drawn.
struct MessageCase {
    const char* name;
    std::function<void(Launcher&)> route;
    const char* path;
    int status;  // 0: the answer is held back, the screen stays loading
    json answer;
    QString message;
    QString above;  // the label above, or empty for the top bar
    int distance;
};
void PrintTo(const MessageCase& param, std::ostream* out) {
    *out << param.name;
}

class MessageSpaceTest : public WindowSizeTest, public ::testing::WithParamInterface<MessageCase> {
  protected:
    void SetUp() override {
        const MessageCase& c = GetParam();
        on_get(c.path, [this, c](const httplib::Request&, httplib::Response& response) {
            if (c.status == 0)
                gate.wait();
            test::reply_json(c.status == 0 ? 200 : c.status, c.answer)({}, response);
        });
        WindowSizeTest::SetUp();
    }

    QLabel* label(const QString& text) const {
        for (QLabel* label : app->findChildren<QLabel*>()) {
            if (test::read_text(label) == text && label->isVisible())
                return label;
        }
        return nullptr;
    }

    int bottom_of(QWidget* widget) const {
        return widget->mapTo(app.data(), QPoint(0, widget->height())).y();
    }
};

TEST_P(MessageSpaceTest, StandsItsDistanceBelowTheWidgetAbove) {
    const MessageCase& c = GetParam();
    open_window();
    c.route(*app);
    ASSERT_TRUE(test::wait_until([&] { return label(c.message) != nullptr; })) << c.name;
    QApplication::processEvents();
    QLabel* message = label(c.message);
    QWidget* above = c.above.isEmpty() ? find<QWidget>("navbar") : label(c.above);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(message->mapTo(app.data(), QPoint()).y() - bottom_of(above), c.distance);
    // The text itself is not shifted inside the label.
    EXPECT_EQ(message->contentsMargins(), QMargins());
}

const json FAILURE = {{"detail", "Сбой"}};

INSTANTIATE_TEST_SUITE_P(
    Screens, MessageSpaceTest,
    ::testing::Values(
        MessageCase{"library_loading", &Launcher::library_screen, "/library/", 0, json::array(),
                    "Загрузка библиотеки...", "", 10 + 50},
        MessageCase{"library_empty", &Launcher::library_screen, "/library/", 200, json::array(),
                    "Библиотека пуста", "", 10 + 30},
        MessageCase{"store_loading", &Launcher::store_screen, "/games/", 0, json::array(),
                    "Загрузка товаров из магазина...", "", 10 + 20 + 50},
        MessageCase{"store_empty", &Launcher::store_screen, "/games/", 200, json::array(),
                    "Магазин пуст", "", 10 + 20 + 50},
        MessageCase{"store_failure", &Launcher::store_screen, "/games/", 500, FAILURE,
                    "Не удалось загрузить игры", "", 10 + 20 + 50},
        MessageCase{"profile_loading", &Launcher::profile_screen, "/users/me/", 0, ACCOUNT,
                    "Загрузка данных профиля...", "Профиль", 10 + 20 + 50},
        MessageCase{"dashboard_loading", &Launcher::submission_screen, "/games/my/published", 0,
                    GAMES, "Загрузка данных разработчика...", "Ваши игры", 20 + 50},
        MessageCase{"moderation_loading", &Launcher::admin_screen, "/admin/submissions/", 0,
                    json::array(), "Загрузка заявок на модерацию...", "", 10 + 50},
        MessageCase{"moderation_empty", &Launcher::admin_screen, "/admin/submissions/", 200,
                    json::array(), "Нет заявок на модерацию", "", 10 + 30}),
    [](const auto& info) { return std::string(info.param.name); });

// The space is the message's: hidden or deleted, the message gives it back to what follows.
TEST(MessageSpace, BelowTheMessageAndGivenBackWithIt) {
    for (bool deleted : {false, true}) {
        QWidget body;
        auto* stack = new QVBoxLayout(&body);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        QLabel* message = container::add_message(&body, "Загрузка...", 50);
        auto* below = new QLabel("ниже", &body);
        stack->addWidget(below);
        stack->addStretch();
        body.resize(400, 400);
        body.show();
        QApplication::processEvents();
        EXPECT_EQ(message->mapTo(&body, QPoint()).y(), 50);
        EXPECT_EQ(below->y() - message->mapTo(&body, QPoint(0, message->height())).y(), 50);

        if (deleted) {
            delete message;
        } else {
            message->hide();
        }
        QApplication::processEvents();
        EXPECT_EQ(below->y(), 0) << (deleted ? "deleted" : "hidden");
    }
}

}  // namespace
}  // namespace zuvek
