#include <gtest/gtest.h>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/screens/login.h"
#include "app/screens/register.h"
#include "app/screens/submissions.h"
#include "app/utils/image_loader.h"
#include "gui_support/qt_print.h"
#include "gui_support/screenshot.h"
#include "gui_support/ui_wait.h"
#include "pictures.h"
#include "publishing.h"
#include "support/picture_server.h"

// What a screen reader finds on each screen: the names of the controls, the cards and the
// pictures, and the order in which Tab visits the controls.
namespace zuvek {
namespace {

using test::json;

// A node of the accessibility tree as a screen reader reads it.
struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
};

bool operator==(const Node& a, const Node& b) {
    return a.role == b.role && a.name == b.name && a.description == b.description;
}

void PrintTo(const Node& node, std::ostream* out) {
    *out << "{role " << node.role << ", \"" << node.name.toStdString() << "\", \""
         << node.description.toStdString() << "\"}";
}

Node node_of(QAccessibleInterface* accessible) {
    return {accessible->role(), accessible->text(QAccessible::Name),
            accessible->text(QAccessible::Description)};
}

// Every node below `accessible`, depth first, as a screen reader walks the tree.
void walk(QAccessibleInterface* accessible, std::vector<Node>& nodes) {
    for (int i = 0; i < accessible->childCount(); ++i) {
        QAccessibleInterface* child = accessible->child(i);
        if (!child)
            continue;
        nodes.push_back(node_of(child));
        walk(child, nodes);
    }
}

// The roles a person must be able to tell apart by name: what can be typed into, pressed or
// ticked, what is shown as a picture, and the cards.
bool needs_name(QAccessible::Role role) {
    switch (role) {
        case QAccessible::EditableText:
        case QAccessible::PushButton:
        case QAccessible::CheckBox:
        case QAccessible::Graphic:
        case QAccessible::Grouping:
            return true;
        default:
            return false;
    }
}

// What a screen reader says for the focused control: its name, and its description if any.
QString spoken(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return "<no interface>";
    const QString description = accessible->text(QAccessible::Description);
    const QString name = accessible->text(QAccessible::Name);
    return description.isEmpty() ? name : name + " — " + description;
}

constexpr const char* STAR = "Star Courier";
constexpr const char* TAIGA = "Тайга";

const json LIBRARY = json::array({
    {{"id", 1}, {"title", STAR}, {"version", "1.0"}, {"cover_path", "covers/star.png"}},
    {{"id", 2}, {"title", TAIGA}, {"version", "1.0"}, {"cover_path", nullptr}},
});
const json CATALOGUE = json::array({
    {{"id", 1}, {"title", STAR}, {"price", 100}, {"cover_path", "covers/star.png"}},
    {{"id", 2}, {"title", TAIGA}, {"price", 0}, {"cover_path", nullptr}},
});
const json ACCOUNT = {{"id", 42},
                      {"username", "marina"},
                      {"email", "marina@example.com"},
                      {"is_admin", false},
                      {"created_at", "2024-03-05T14:07:09"},
                      {"avatar_path", "avatars/marina.png"}};
const json PUBLISHED = json::array({
    {{"id", 1}, {"title", STAR}, {"version", "1.0"}, {"cover_path", "covers/star.png"}},
});
const json SUBMISSIONS = json::array({
    {{"title", TAIGA}, {"version", "1.1"}, {"status", "pending"}},
});
const json PENDING = json::array({
    {{"id", 7},
     {"title", STAR},
     {"cover_path", "covers/star.png"},
     {"file_name", "star.zip"},
     {"file_size_mb", 12.5},
     {"created_at", "2024-03-05T14:07:09"}},
});

using Open = std::function<void(Launcher&)>;

struct ScreenCase {
    const char* name;
    Open open;
    // Nodes that must be in the tree, each somewhere.
    std::vector<Node> named;
    // What a screen reader says as Tab moves the focus from control to control.
    QStringList tab_order;
};

void PrintTo(const ScreenCase& screen, std::ostream* out) {
    *out << screen.name;
}

std::string screen_name(const ::testing::TestParamInfo<ScreenCase>& info) {
    return info.param.name;
}

constexpr auto EDIT = QAccessible::EditableText;
constexpr auto BUTTON = QAccessible::PushButton;
constexpr auto PICTURE = QAccessible::Graphic;
constexpr auto CARD = QAccessible::Grouping;
constexpr auto TEXT = QAccessible::StaticText;

const std::vector<ScreenCase> SCREENS = {
    {"login",
     [](Launcher& app) { app.login_screen(); },
     {{EDIT, "Email или Логин:", {}}, {EDIT, "Пароль:", {}}, {BUTTON, "Забыл пароль?", {}}},
     {"Email или Логин:", "Пароль:", "Забыл пароль?", "Войти", "Регистрация"}},
    {"recovery_email",
     [](Launcher& app) { screens::login::open_forgot_password_screen(app); },
     {{EDIT, "Введите вашу почту:", {}}},
     {"Введите вашу почту:", "Получить код", "Назад"}},
    {"recovery_code",
     [](Launcher& app) { screens::login::open_reset_password_screen(app, "marina@example.com"); },
     {{EDIT, "Код подтверждения:", {}}, {EDIT, "Новый пароль:", {}}},
     {"Код подтверждения:", "Новый пароль:", "Подтвердить", "Назад"}},
    {"registration",
     [](Launcher& app) { app.register_screen(); },
     {{EDIT, "email", {}}, {EDIT, "username", {}}, {EDIT, "пароль", {}}},
     {"email", "username", "пароль", "Создать аккаунт", "Назад"}},
    {"registration_code",
     [](Launcher& app) {
         screens::register_::render(app, screens::register_::Step::verify,
                                    screens::register_::UserData{"marina@example.com", "marina"});
     },
     {{EDIT, "000000", {}}},
     {"000000", "Подтвердить", "Отправить код еще раз", "Назад"}},
    {"library",
     [](Launcher& app) { app.library_screen(); },
     {{CARD, STAR, {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, STAR, {}},
      {BUTTON, "▼ Скачать", STAR},
      {CARD, TAIGA, {}},
      {PICTURE, "Обложка: Тайга", {}},
      {BUTTON, "▼ Скачать", TAIGA}},
     {"Выйти", "Магазин", "Разработчикам", "Профиль", "▼ Скачать — Star Courier",
      "▼ Скачать — Тайга"}},
    {"store",
     [](Launcher& app) { app.store_screen(); },
     {{CARD, STAR, {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, STAR, {}},
      {BUTTON, "Купить", STAR},
      {CARD, TAIGA, {}},
      {PICTURE, "Обложка: Тайга", {}},
      {BUTTON, "Купить", TAIGA}},
     {"Выход", "Профиль", "Библиотека", "Купить — Star Courier", "Купить — Тайга"}},
    {"profile",
     [](Launcher& app) { app.profile_screen(); },
     {{PICTURE, "Аватар", {}}, {TEXT, "marina", {}}, {TEXT, "marina@example.com", {}}},
     {"Назад", "Сменить аватар", "Удалить аккаунт"}},
    {"dashboard",
     [](Launcher& app) { app.submission_screen(); },
     {{CARD, STAR, {}},
      {TEXT, "Опубликована", {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, "Star Courier (v1.0)", {}},
      {BUTTON, "✏ Обновить", STAR},
      {CARD, TAIGA, {}},
      {TEXT, "На модерации", {}}},
     {"Назад", "+ Предложить игру", "✏ Обновить — Star Courier"}},
    {"submission_form",
     [](Launcher& app) { screens::submissions::render_form(app); },
     {{EDIT, "Версия игры (напр. 1.1):", {}},
      {EDIT, "Название игры:", {}},
      {EDIT, "Описание (макс. 500 символов):", {}},
      {EDIT, "Цена (руб) до 999999:", {}},
      {QAccessible::CheckBox, "Бесплатно", {}},
      {BUTTON, "Загрузить новую", "Обложка игры:"},
      {BUTTON, "Выбрать файл", "Файл игры:"}},
     {"Назад", "Версия игры (напр. 1.1):", "Название игры:", "Описание (макс. 500 символов):",
      "Цена (руб) до 999999:", "Бесплатно",
      "Загрузить новую — Обложка игры:", "Выбрать файл — Файл игры:", "Отправить на модерацию"}},
    {"moderation",
     [](Launcher& app) { app.admin_screen(); },
     {{CARD, STAR, {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, "Star Courier (ID: 7)", {}},
      {TEXT, "Файл: star.zip", {}},
      {BUTTON, "Отклонить", STAR},
      {BUTTON, "Одобрить", STAR},
      {BUTTON, "Скачать", STAR}},
     {"Назад", "Отклонить — Star Courier", "Одобрить — Star Courier", "Скачать — Star Courier"}},
};

// A signed-in window whose server has data for every screen.
class AccessibilityTest : public test::PublishingTest {
  protected:
    void SetUp() override {
        on_get("/library/", test::reply_json(200, LIBRARY));
        on_get("/games/", test::reply_json(200, CATALOGUE));
        on_get("/users/me/", test::reply_json(200, ACCOUNT));
        on_get("/games/my/published", test::reply_json(200, PUBLISHED));
        on_get("/submissions/", test::reply_json(200, SUBMISSIONS));
        on_get("/admin/submissions/", test::reply_json(200, PENDING));
    }

    std::vector<Node> tree() const {
        std::vector<Node> nodes;
        walk(QAccessible::queryAccessibleInterface(app.get()), nodes);
        return nodes;
    }

  public:
    bool has_entry(const char* name) const { return entry(name) != nullptr; }
    std::size_t requested(const std::string& path) const { return requests_to(path); }

  protected:
    // Presses Tab from the window's first control on until the focus comes back to it.
    QStringList tab_order() {
        if (QWidget* focused = QApplication::focusWidget())
            focused->clearFocus();
        QStringList visited;
        QWidget* first = nullptr;
        for (int step = 0; step < 40; ++step) {
            QWidget* target = QApplication::focusWidget();
            QTest::keyClick(target ? target : app.get(), Qt::Key_Tab);
            QWidget* focused = QApplication::focusWidget();
            if (!focused || focused == first)
                break;
            if (!first)
                first = focused;
            visited << spoken(focused);
        }
        return visited;
    }

    // Tabs to the control a screen reader announces as `announced`; false if Tab never gets
    // there.
    bool tab_to(const QString& announced) {
        for (int step = 0; step < 40; ++step) {
            QWidget* focused = QApplication::focusWidget();
            if (focused && spoken(focused) == announced)
                return true;
            QTest::keyClick(focused ? focused : app.get(), Qt::Key_Tab);
        }
        return false;
    }
};

class ScreenReaderTest : public AccessibilityTest,
                         public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(ScreenReaderTest, TheWindowIsAWindowAndEveryControlPictureAndCardHasAName) {
    show_screen(GetParam().open);
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(app.get());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    EXPECT_EQ(window->text(QAccessible::Name), "Зувек Лаунчер");

    const std::vector<Node> nodes = tree();
    for (const Node& node : nodes) {
        if (needs_name(node.role)) {
            EXPECT_FALSE(node.name.trimmed().isEmpty()) << testing::PrintToString(node);
        }
        // No glyph is read out for itself.
        EXPECT_NE(node.name, "●");
    }
    for (const Node& expected : GetParam().named)
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), expected), nodes.end())
            << testing::PrintToString(expected);
}

TEST_P(ScreenReaderTest, TabVisitsEveryControlInReadingOrder) {
    show_screen(GetParam().open);
    EXPECT_EQ(tab_order(), GetParam().tab_order);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenReaderTest, ::testing::ValuesIn(SCREENS), screen_name);

// Names are set once and are not the entry's content: typing keeps them.
TEST_F(AccessibilityTest, EntriesKeepTheirNamesWhileTheUserTypes) {
    show_screen([](Launcher& app) { app.register_screen(); });
    type_into("email_entry", "marina@example.com");
    type_into("username_entry", "marina");
    EXPECT_EQ(entry("email_entry")->accessibleName(), "email");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entry("email_entry"))->text(QAccessible::Name),
              "email");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entry("email_entry"))->text(QAccessible::Value),
              "marina@example.com");
}

// The cover shows the placeholder until its picture arrives, and the live swap puts the picture
// into the same label: the name stays.
TEST_F(AccessibilityTest, ACoverKeepsItsNameWhenItsPictureArrives) {
    on_get("/covers/star.png", [this](const httplib::Request&, httplib::Response& response) {
        gate.wait();
        response.set_content(test::encode_picture(Qt::red, QSize(300, 200)), "image/png");
    });
    show_screen([](Launcher& app) { app.library_screen(); });
    QLabel* cover = nullptr;
    for (QLabel* label : app->findChildren<QLabel*>("library_cover")) {
        if (label->accessibleName() == "Обложка: Star Courier")
            cover = label;
    }
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(test::shows_placeholder(cover->pixmap(), QSize(250, 180)));

    gate.release();
    ASSERT_TRUE(test::wait_for(
        [cover] { return !cover->property(image_loader::LOADED_PATH).toString().isEmpty(); }));
    EXPECT_TRUE(test::is_colour(test::centre_of(cover->pixmap()), Qt::red));
    QAccessibleInterface* picture = QAccessible::queryAccessibleInterface(cover);
    EXPECT_EQ(picture->role(), QAccessible::Graphic);
    EXPECT_EQ(picture->text(QAccessible::Name), "Обложка: Star Courier");
}

struct SpaceCase {
    const char* name;
    Open open;
    QString button;
    // What pressing the button led to.
    std::function<bool(const AccessibilityTest&)> happened;
};

void PrintTo(const SpaceCase& param, std::ostream* out) {
    *out << param.name;
}

class SpaceTest : public AccessibilityTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(SpaceTest, SpacePressesTheFocusedButton) {
    show_screen(GetParam().open);
    ASSERT_TRUE(tab_to(GetParam().button));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_TRUE(test::wait_until([this] { return GetParam().happened(*this); }));
}

INSTANTIATE_TEST_SUITE_P(
    Buttons, SpaceTest,
    ::testing::Values(
        SpaceCase{"factory_button", [](Launcher& app) { app.login_screen(); }, "Регистрация",
                  [](const AccessibilityTest& t) { return t.has_entry("email_entry"); }},
        SpaceCase{"link", [](Launcher& app) { app.login_screen(); }, "Забыл пароль?",
                  [](const AccessibilityTest& t) { return t.has_entry("recovery_email_entry"); }},
        SpaceCase{"card_button", [](Launcher& app) { app.store_screen(); }, "Купить — Тайга",
                  [](const AccessibilityTest& t) { return t.requested("/library/2/") == 1; }}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

// Under a real display: focused entries, a focused button and a focused check box, as the user
// sees them.
TEST_F(AccessibilityTest, ScreenshotsOfFocusedControls) {
    struct Shot {
        Open open;
        const char* control;
        const char* picture;
    };
    const Open login = [](Launcher& app) { app.login_screen(); };
    const Open form = [](Launcher& app) { screens::submissions::render_form(app); };
    show_screen(login);
    for (const Shot& shot :
         {Shot{login, "Пароль:", "focus-entry"}, Shot{login, "Войти", "focus-button"},
          Shot{form, "Бесплатно", "focus-checkbox"}}) {
        shot.open(*app);
        ASSERT_TRUE(test::wait_for_posted(*app));
        ASSERT_TRUE(tab_to(shot.control)) << shot.picture;
        ASSERT_TRUE(test::wait_for_posted(*app));
        QTest::qWait(100);
        EXPECT_TRUE(test::save_screenshot(app.get(), shot.picture)) << shot.picture;
    }
}

}  // namespace
}  // namespace zuvek
