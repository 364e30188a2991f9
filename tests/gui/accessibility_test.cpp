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
#include "app/styles.h"
#include "app/utils/image_loader.h"
#include "core/config.h"
#include "gui_support/keyboard.h"
#include "gui_support/qt_print.h"
#include "gui_support/screenshot.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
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

// What a screen reader says for the focused control: the card it is in, as the focus enters
// the card, then the control's name and its description if any.
QString spoken(QWidget* widget) {
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
    if (!accessible)
        return "<no interface>";
    QString card;
    for (QAccessibleInterface* up = accessible->parent(); up; up = up->parent()) {
        if (up->role() == QAccessible::Grouping) {
            card = up->text(QAccessible::Name) + ": ";
            break;
        }
    }
    const QString description = accessible->text(QAccessible::Description);
    const QString name = card + accessible->text(QAccessible::Name);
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
    // What it says first: the control a new screen gives the focus to.
    QString first_focus;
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
constexpr auto PANEL = QAccessible::Pane;

const std::vector<ScreenCase> SCREENS = {
    {"login",
     [](Launcher& app) { app.login_screen(); },
     {{PANEL, "Вход", {}},
      {EDIT, "Email или Логин:", {}},
      {EDIT, "Пароль:", {}},
      {BUTTON, "Забыл пароль?", {}}},
     {"Email или Логин:", "Пароль:", "Забыл пароль?", "Войти", "Регистрация"},
     "Email или Логин:"},
    {"recovery_email",
     [](Launcher& app) { screens::login::open_forgot_password_screen(app); },
     {{PANEL, "Восстановление пароля", {}}, {EDIT, "Введите вашу почту:", {}}},
     {"Введите вашу почту:", "Получить код", "Назад"},
     "Введите вашу почту:"},
    {"recovery_code",
     [](Launcher& app) { screens::login::open_reset_password_screen(app, "marina@example.com"); },
     {{PANEL, "Новый пароль", {}}, {EDIT, "Код подтверждения:", {}}, {EDIT, "Новый пароль:", {}}},
     {"Код подтверждения:", "Новый пароль:", "Подтвердить", "Назад"},
     "Код подтверждения:"},
    {"registration",
     [](Launcher& app) { app.register_screen(); },
     {{PANEL, "Регистрация", {}},
      {EDIT, "Электронная почта", {}},
      {EDIT, "Имя пользователя", {}},
      {EDIT, "Пароль", {}}},
     {"Электронная почта", "Имя пользователя", "Пароль", "Создать аккаунт", "Назад"},
     "Электронная почта"},
    {"registration_code",
     [](Launcher& app) {
         screens::register_::render(app, screens::register_::Step::verify,
                                    screens::register_::UserData{"marina@example.com", "marina"});
     },
     {{PANEL, "Подтверждение почты", {}}, {EDIT, "Код подтверждения", {}}},
     {"Код подтверждения", "Подтвердить", "Отправить код еще раз", "Назад"},
     "Код подтверждения"},
    {"library",
     [](Launcher& app) { app.library_screen(); },
     {{PANEL, "Библиотека", {}},
      {CARD, STAR, {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, STAR, {}},
      {BUTTON, "Скачать", {}},
      {CARD, TAIGA, {}},
      {PICTURE, "Обложка: Тайга", {}},
      {BUTTON, "Скачать", {}}},
     {"Выйти", "Магазин", "Разработчикам", "Профиль", "Star Courier: Скачать", "Тайга: Скачать"},
     "Магазин"},
    {"store",
     [](Launcher& app) { app.store_screen(); },
     {{PANEL, "Магазин", {}},
      {CARD, STAR, {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, STAR, {}},
      {BUTTON, "Купить", "100 ₽"},
      {CARD, TAIGA, {}},
      {PICTURE, "Обложка: Тайга", {}},
      {BUTTON, "Купить", "0 ₽"}},
     {"Выход", "Профиль", "Библиотека", "Star Courier: Купить — 100 ₽",
      "Тайга: Купить — 0 ₽"},
     "Профиль"},
    {"profile",
     [](Launcher& app) { app.profile_screen(); },
     {{PANEL, "Профиль", {}},
      {PICTURE, "Аватар", {}},
      {TEXT, "ID:", {}},
      {TEXT, "42", {}},
      {TEXT, "Логин:", {}},
      {TEXT, "marina", {}},
      {TEXT, "Email:", {}},
      {TEXT, "marina@example.com", {}},
      {TEXT, "Роль:", {}},
      {TEXT, "Игрок", {}},
      {TEXT, "Регистрация:", {}},
      {TEXT, "05.03.2024 14:07", {}}},
     {"Назад", "Сменить аватар", "Удалить аккаунт"},
     "Назад"},
    {"dashboard",
     [](Launcher& app) { app.submission_screen(); },
     {{PANEL, "Центр разработчика", {}},
      {CARD, STAR, {}},
      {TEXT, "Опубликована", {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, "Star Courier (v1.0)", {}},
      {BUTTON, "✏ Обновить", {}},
      {CARD, TAIGA, {}},
      {TEXT, "На модерации", {}}},
     {"Назад", "+ Предложить игру", "Star Courier: ✏ Обновить"},
     "Назад"},
    {"submission_form",
     [](Launcher& app) { screens::submissions::render_form(app); },
     {{PANEL, "Предложить игру", {}},
      {EDIT, "Версия игры (напр. 1.1):", {}},
      {EDIT, "Название игры:", {}},
      {EDIT, "Описание (макс. 500 символов):", {}},
      {EDIT, "Цена (руб) до 999999:", {}},
      {QAccessible::CheckBox, "Бесплатно", {}},
      {BUTTON, "Загрузить новую", "Обложка игры:"},
      {BUTTON, "Выбрать файл", "Файл игры:"}},
     {"Назад", "Версия игры (напр. 1.1):", "Название игры:", "Описание (макс. 500 символов):",
      "Цена (руб) до 999999:", "Бесплатно",
      "Загрузить новую — Обложка игры:", "Выбрать файл — Файл игры:", "Отправить на модерацию"},
     "Назад"},
    {"moderation",
     [](Launcher& app) { app.admin_screen(); },
     {{PANEL, "Админ-панель", {}},
      {CARD, STAR, {}},
      {PICTURE, "Обложка: Star Courier", {}},
      {TEXT, "Star Courier (ID: 7)", {}},
      {TEXT, "Файл: star.zip", {}},
      {BUTTON, "Отклонить", {}},
      {BUTTON, "Одобрить", {}},
      {BUTTON, "Скачать", {}}},
     {"Назад", "Star Courier: Отклонить", "Star Courier: Одобрить", "Star Courier: Скачать"},
     "Назад"},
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
        // Only the main window is a window: a screen reader takes the nearest window frame for
        // the window it is in, and reviews nothing outside it.
        EXPECT_NE(node.role, QAccessible::Window) << testing::PrintToString(node);
        EXPECT_NE(node.role, QAccessible::Border) << testing::PrintToString(node);
    }
    for (const Node& expected : GetParam().named)
        EXPECT_NE(std::find(nodes.begin(), nodes.end(), expected), nodes.end())
            << testing::PrintToString(expected);
}

TEST_P(ScreenReaderTest, TabVisitsEveryControlInReadingOrder) {
    show_screen(GetParam().open);
    EXPECT_EQ(tab_order(), GetParam().tab_order);
}

// Whichever screen was shown before, and wherever its focus was: the new screen's first
// control, never sign-out, so that the next Space does not leave the account.
TEST_P(ScreenReaderTest, ANewScreenFocusesItsFirstControl) {
    show_screen([](Launcher& app) { app.register_screen(); });
    ASSERT_TRUE(tab_to("Назад"));
    show_screen(GetParam().open);
    EXPECT_TRUE(test::wait_until([] { return QApplication::focusWidget() != nullptr; }));
    QWidget* focused = QApplication::focusWidget();
    EXPECT_EQ(focused ? spoken(focused) : "<nothing>", GetParam().first_focus);
}

INSTANTIATE_TEST_SUITE_P(Screens, ScreenReaderTest, ::testing::ValuesIn(SCREENS), screen_name);

// Names are set once and are not the entry's content: typing keeps them.
TEST_F(AccessibilityTest, EntriesKeepTheirNamesWhileTheUserTypes) {
    show_screen([](Launcher& app) { app.register_screen(); });
    type_into("email_entry", "marina@example.com");
    type_into("username_entry", "marina");
    EXPECT_EQ(entry("email_entry")->accessibleName(), "Электронная почта");
    EXPECT_EQ(QAccessible::queryAccessibleInterface(entry("email_entry"))->text(QAccessible::Name),
              "Электронная почта");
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
        SpaceCase{"card_button", [](Launcher& app) { app.store_screen(); },
                  "Тайга: Купить — 0 ₽",
                  [](const AccessibilityTest& t) { return t.requested("/library/2/") == 1; }}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

const Open LOGIN = [](Launcher& app) { app.login_screen(); };
const Open RECOVERY_CODE = [](Launcher& app) {
    screens::login::open_reset_password_screen(app, "marina@example.com");
};
const Open REGISTRATION = [](Launcher& app) { app.register_screen(); };
const Open REGISTRATION_CODE = [](Launcher& app) {
    screens::register_::render(app, screens::register_::Step::verify,
                               screens::register_::UserData{"marina@example.com", "marina"});
};

struct EntryCase {
    const char* name;
    Open open;
    const char* entry;
    QString placeholder;
    // A button on the same screen.
    QString elsewhere;
    bool masked;
};

void PrintTo(const EntryCase& param, std::ostream* out) {
    *out << param.name;
}

const std::vector<EntryCase> ENTRIES = {
    {"login", LOGIN, "login_entry", "Введите email или username", "Войти", false},
    {"password", LOGIN, "password_entry", "Введите пароль", "Войти", true},
    {"recovery_code", RECOVERY_CODE, "code_entry", "000000", "Подтвердить", false},
    {"new_password", RECOVERY_CODE, "new_password_entry", "Введите новый пароль", "Подтвердить",
     true},
    {"registration_email", REGISTRATION, "email_entry", "email", "Создать аккаунт", false},
    {"registration_password", REGISTRATION, "register_password_entry", "пароль", "Создать аккаунт",
     true},
    {"registration_code", REGISTRATION_CODE, "code_entry", "000000", "Подтвердить", false},
};

class EntryTest : public AccessibilityTest, public ::testing::WithParamInterface<EntryCase> {
  protected:
    QLineEdit* field() const { return entry(GetParam().entry); }
    // The entry's screen with the focus on one of its buttons, so that the entry has yet to
    // gain it; the entry, or nullptr.
    QLineEdit* show_with_focus_elsewhere() {
        show_screen(GetParam().open);
        test::give_focus(button_with_text(GetParam().elsewhere));
        return field();
    }
};

// A screen reader hears of the focus as the entry has just handled it, and an entry whose text
// changed meanwhile passes for one it was on already: it announces nothing, then speaks the
// placeholder put back into the entry it left. Here the entry holds still until it has been
// announced, and changes at the next turn of the event loop.
TEST_P(EntryTest, AnEntryChangesOnlyOnceItsFocusIsAnnounced) {
    QLineEdit* entry = show_with_focus_elsewhere();
    ASSERT_NE(entry, nullptr);

    entry->setFocus();
    EXPECT_EQ(entry->text(), GetParam().placeholder);
    QCoreApplication::processEvents();
    EXPECT_EQ(entry->text(), "");
    EXPECT_EQ(test::background_of(entry), QColor("#1B5E20"));

    QTest::keyClick(entry, Qt::Key_Tab);
    ASSERT_NE(QApplication::focusWidget(), entry);
    EXPECT_EQ(entry->text(), "");
    QCoreApplication::processEvents();
    EXPECT_EQ(entry->text(), GetParam().placeholder);
    EXPECT_EQ(test::background_of(entry), QColor(Styles::BTN));
}

// Typing that comes before the next turn of the event loop finds the placeholder gone.
TEST_P(EntryTest, KeysTypedAtOnceAfterTheFocusFillAnEmptyEntry) {
    QLineEdit* entry = show_with_focus_elsewhere();
    ASSERT_NE(entry, nullptr);
    entry->setFocus();
    QTest::keyClicks(entry, "ab7");
    EXPECT_EQ(entry->text(), "ab7");
}

// A screen reader keeps a field's keys to itself only while the field is a password field, and
// reads whatever text the field tells it. A masked entry is one from the start, and tells
// nothing but its mask: Qt's own entries pass every typed character on.
TEST_P(EntryTest, AMaskedEntryIsAPasswordFieldThatTellsOnlyItsMask) {
    show_screen(GetParam().open);
    QLineEdit* entry = field();
    ASSERT_NE(entry, nullptr);
    QAccessibleInterface* field = QAccessible::queryAccessibleInterface(entry);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->role(), EDIT);
    EXPECT_EQ(field->state().passwordEdit, GetParam().masked);
    if (!GetParam().masked)
        return;
    test::give_focus(entry);
    test::type_text(entry, "secret1");
    EXPECT_EQ(entry->text(), "secret1");
    EXPECT_EQ(field->textInterface(), nullptr);
    EXPECT_EQ(field->text(QAccessible::Value), "*******");
    EXPECT_FALSE(field->text(QAccessible::Name).contains("secret1"));
}

INSTANTIATE_TEST_SUITE_P(Entries, EntryTest, ::testing::ValuesIn(ENTRIES),
                         [](const ::testing::TestParamInfo<EntryCase>& info) {
                             return std::string(info.param.name);
                         });

// Disabled while the sign-in runs, "Войти" would pass the focus on to "Регистрация", where the
// next Space leaves the screen. The window holds the focus for it, through the error box, and
// gives it back.
TEST_F(AccessibilityTest, TheFocusComesBackToTheButtonThatStartedTheWork) {
    post_handler("/users/login/", test::reply_json(401, {{"detail", "Неверный пароль"}}));
    show_screen(LOGIN);
    type_into("login_entry", "marina");
    type_into("password_entry", "wrong999");
    ASSERT_TRUE(tab_to("Войти"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_NE(spoken(QApplication::focusWidget()), "Регистрация");

    ASSERT_TRUE(wait_for_shown(1));
    ASSERT_TRUE(wait_until_usable("login_button"));
    EXPECT_EQ(dialogs.dialogs().front().title, "Ошибка авторизации");
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(spoken(QApplication::focusWidget()), "Войти");
}

// The purchase draws the store again, so the button that opened the box is gone: the focus
// goes to the screen's first control, not to sign-out, where the next Space would leave the
// account.
TEST_F(AccessibilityTest, AfterABoxWhoseButtonIsGoneTheFocusIsOnTheScreensFirstControl) {
    post_handler("/library/2/", test::reply_json(200, {{"status", "ok"}}));
    show_screen([](Launcher& app) { app.store_screen(); });
    ASSERT_TRUE(tab_to("Тайга: Купить — 0 ₽"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    ASSERT_TRUE(wait_for_shown(1));
    EXPECT_EQ(dialogs.dialogs().front().title, "Успех");
    ASSERT_TRUE(test::wait_until([this] { return settled(); }));
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    EXPECT_EQ(spoken(QApplication::focusWidget()), "Профиль");
}

// The login screen's status line is announced as it changes: screen readers read a
// notification out when it is shown.
TEST_F(AccessibilityTest, TheUpdateStatusIsANotification) {
    show_screen(LOGIN);
    const QString current = QString("Лаунчер актуален (v%1)").arg(config::LAUNCHER_VERSION);
    ASSERT_TRUE(test::wait_until([this, &current] { return shows_label(current); }));
    auto* status = find<QLabel>("status_label");
    ASSERT_NE(status, nullptr);
    QAccessibleInterface* line = QAccessible::queryAccessibleInterface(status);
    EXPECT_EQ(line->role(), QAccessible::Notification);
    EXPECT_EQ(line->text(QAccessible::Name), current);
}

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
