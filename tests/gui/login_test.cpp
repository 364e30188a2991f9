#include "app/screens/login.h"

#include <gtest/gtest.h>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/state.h"
#include "app/styles.h"
#include "core/config.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/keyboard.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "support/https_server.h"
#include "support/replies.h"

namespace zuvek {
namespace {

using json = nlohmann::json;
using test::Handler;
using test::reply;
using test::reply_json;

const json SIGN_IN_RESPONSE = {
    {"access_token", "token-1"}, {"username", "player"}, {"is_admin", true}, {"id", 5}};
const json LIBRARY = json::array({{{"id", 7}, {"title", "Игра"}, {"version", "1.2"}}});

class LoginScreenTest : public test::ScreenTest {
  protected:
    // Starts the server with the handlers set so far and shows the login screen at once, its
    // update check perhaps held or failing.
    void open_login_screen() {
        handlers["/users/login/"] = [this](const auto& req, auto& res) { login_handler(req, res); };
        server.server().Get("/library/",
                            [this](const auto& req, auto& res) { library_handler(req, res); });
        start_server();
        show_window();
    }

    QLineEdit* login_entry() const { return entry("login_entry"); }
    QLineEdit* password_entry() const { return entry("password_entry"); }
    QPushButton* login_button() const { return button("login_button"); }
    QLabel* status_label() const { return find<QLabel>("status_label"); }
    QPushButton* update_button() const { return button("update_button"); }

    void sign_in_with(const QString& login_text, const QString& password_text) {
        type_into("login_entry", login_text);
        type_into("password_entry", password_text);
        QTest::mouseClick(login_button(), Qt::LeftButton);
    }

    std::vector<json> login_requests() const { return bodies_sent_to("/users/login/"); }

    Handler login_handler = reply_json(200, SIGN_IN_RESPONSE);
    Handler library_handler = reply_json(200, LIBRARY);
};

struct RefusedInput {
    const char* name;
    QString login;     // typed into the login field; empty leaves it untouched
    QString password;  // typed into the password field; empty leaves it untouched
    QString message;
};
void PrintTo(const RefusedInput& param, std::ostream* out) {
    *out << param.name;
}

class LoginInputTest : public LoginScreenTest,
                       public ::testing::WithParamInterface<RefusedInput> {};

TEST_P(LoginInputTest, RefusesWithoutSendingARequest) {
    open_login_screen();

    sign_in_with(GetParam().login, GetParam().password);

    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", GetParam().message}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(login_button()->isEnabled());
    EXPECT_EQ(login_button()->text(), "Войти");
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(requests_to("/users/login/"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginInputTest,
    ::testing::Values(RefusedInput{"empty_login", "", "secret", "Введите ваш логин или Email"},
                      RefusedInput{"spaces_only_login", "   ", "secret",
                                   "Введите ваш логин или Email"},
                      RefusedInput{"login_placeholder_typed", "Введите email или username",
                                   "secret", "Введите ваш логин или Email"},
                      RefusedInput{"empty_password", "player", "", "Введите ваш пароль"},
                      RefusedInput{"spaces_only_password", "player", "  ", "Введите ваш пароль"},
                      RefusedInput{"password_placeholder_typed", "player", "Введите пароль",
                                   "Введите ваш пароль"}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedSignIn {
    const char* name;
    Handler server_reply;
    QString title;
    QString message;
};
void PrintTo(const RefusedSignIn& param, std::ostream* out) {
    *out << param.name;
}

class LoginRefusalTest : public LoginScreenTest,
                         public ::testing::WithParamInterface<RefusedSignIn> {};

TEST_P(LoginRefusalTest, ShowsTheMessageAndMakesSignInUsableAgain) {
    login_handler = GetParam().server_reply;
    open_login_screen();
    state::set_games(api::game_records(LIBRARY));

    sign_in_with("player", "secret");
    ASSERT_TRUE(test::wait_until([this] { return login_button()->isEnabled(); }));

    const std::vector<test::RecordedDialog> expected{
        {"error", GetParam().title, GetParam().message}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_EQ(login_button()->text(), "Войти");
    EXPECT_EQ(login_entry()->text(), "player");
    EXPECT_EQ(password_entry()->text(), "secret");
    EXPECT_TRUE(state::user().is_null());
    EXPECT_EQ(state::games(), api::game_records(LIBRARY));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoginRefusalTest,
    ::testing::Values(
        RefusedSignIn{"detail", reply_json(401, {{"detail", "Аккаунт не подтверждён"}}),
                      "Ошибка авторизации", "Аккаунт не подтверждён"},
        RefusedSignIn{"field_errors",
                      reply_json(422, {{"detail",
                                        {{{"loc", {"body", "login"}}, {"msg", "field required"}},
                                         {{"loc", {"body", "password"}}, {"msg", "too short"}}}}}),
                      "Ошибка авторизации", "field required\ntoo short"},
        RefusedSignIn{"json_without_detail", reply_json(400, {{"error", "bad"}}),
                      "Ошибка авторизации", "Неверные данные"},
        RefusedSignIn{"html_page", reply(502, "<html><body>Bad Gateway</body></html>", "text/html"),
                      "Ошибка авторизации", "Неверный логин или пароль"},
        RefusedSignIn{"json_list", reply_json(403, json::array({"denied"})), "Ошибка авторизации",
                      "Неверный логин или пароль"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginScreenTest, NoConnectionShowsTheTransportFailure) {
    open_login_screen();
    ASSERT_TRUE(
        test::wait_until([this] { return test::read_text(status_label()).startsWith("Лаунчер"); }));
    server.stop();

    sign_in_with("player", "secret");
    ASSERT_TRUE(test::wait_until([this] { return login_button()->isEnabled(); }));

    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].title, "Ошибка подключения");
    EXPECT_TRUE(shown[0].message.startsWith("Нет ответа от сервера: "))
        << shown[0].message.toStdString();
    EXPECT_GT(shown[0].message.size(), QString("Нет ответа от сервера: ").size());
    EXPECT_EQ(login_button()->text(), "Войти");
}

TEST_F(LoginScreenTest, SendsTrimmedValues) {
    login_handler = reply_json(401, {{"detail", "no"}});
    open_login_screen();

    sign_in_with("  player@example.com  ", "  pass word\t");
    ASSERT_TRUE(wait_for_dialogs());

    const json expected = {{"login", "player@example.com"}, {"password", "pass word"}};
    EXPECT_EQ(login_requests(), std::vector<json>{expected});
}

TEST_F(LoginScreenTest, SignInButtonWaitsWhileTheRequestRuns) {
    login_handler = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 401;
        res.set_content(R"({"detail":"Неверный пароль"})", "application/json");
    };
    open_login_screen();

    sign_in_with("player", "secret");
    EXPECT_FALSE(login_button()->isEnabled());
    EXPECT_EQ(login_button()->text(), "⏳ Вход...");
    ASSERT_TRUE(test::wait_until([this] { return requests_to("/users/login/") == 1; }));
    QTest::mouseClick(login_button(), Qt::LeftButton);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_FALSE(login_button()->isEnabled());
    EXPECT_EQ(login_button()->text(), "⏳ Вход...");

    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return login_button()->isEnabled(); }));
    EXPECT_EQ(login_button()->text(), "Войти");
    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка авторизации", "Неверный пароль"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_EQ(login_requests().size(), 1u);
}

TEST_F(LoginScreenTest, SuccessFillsTheSignInStateAndShowsTheLibrary) {
    open_login_screen();

    sign_in_with("player", "secret");
    ASSERT_TRUE(test::wait_until([this] { return login_button() == nullptr; }));

    EXPECT_EQ(state::user(), SIGN_IN_RESPONSE);
    EXPECT_TRUE(state::is_admin());
    EXPECT_EQ(state::games(), api::game_records(LIBRARY));
    EXPECT_TRUE(shows_label("Библиотека"));
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(LoginScreenTest, LibraryPreloadFailureIsPrintedAndTheLibraryStillShows) {
    library_handler = reply_json(500, {{"detail", "down"}});
    login_handler = reply_json(200, {{"access_token", "token-2"}, {"username", "player"}});
    open_login_screen();
    const json previous = json::array({{{"id", 1}, {"title", "Старая"}}});
    state::set_games(api::game_records(previous));

    sign_in_with("player", "secret");
    ASSERT_TRUE(test::wait_until([this] { return login_button() == nullptr; }));

    EXPECT_TRUE(shows_label("Библиотека"));
    EXPECT_FALSE(state::is_admin());
    EXPECT_EQ(state::games(), api::game_records(previous));
    const auto lines = console.lines();
    const std::string prefix = "[Login] Не удалось предзагрузить кэш игр: ";
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [&](const auto& line) { return line.starts_with(prefix + "500 Server Error"); }),
              1);
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(LoginScreenTest, EnterInAFieldDoesNotSignIn) {
    open_login_screen();
    type_into("login_entry", "player");
    QTest::keyClick(login_entry(), Qt::Key_Return);
    type_into("password_entry", "secret");
    QTest::keyClick(password_entry(), Qt::Key_Return);
    QTest::keyClick(password_entry(), Qt::Key_Enter);

    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(login_button()->isEnabled());
    EXPECT_EQ(login_button()->text(), "Войти");
    EXPECT_TRUE(dialogs.dialogs().empty());
    EXPECT_EQ(requests_to("/users/login/"), 0u);
}

TEST_F(LoginScreenTest, EmptyPasswordFieldShowsGreyAsterisksUntilFocused) {
    open_login_screen();
    QLineEdit* password = password_entry();

    EXPECT_EQ(password->displayText(), QString(14, '*'));
    EXPECT_TRUE(test::shows_color(password, QColor(Styles::PLACEHOLDER)));
    EXPECT_FALSE(test::shows_color(password, QColor(Styles::FG)));
    EXPECT_EQ(test::background_of(password), QColor(Styles::BTN));

    password->setFocus();
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(test::background_of(password), QColor("#1B5E20"));
    test::type_text(password, "abc");
    EXPECT_EQ(password->displayText(), "***");
    EXPECT_TRUE(test::shows_color(password, QColor(Styles::FG)));

    login_entry()->setFocus();
    EXPECT_EQ(password->text(), "abc");
    EXPECT_EQ(test::background_of(password), QColor(Styles::BTN));
    password->clear();
    password->setFocus();
    login_entry()->setFocus();
    EXPECT_EQ(password->text(), "Введите пароль");
    EXPECT_TRUE(test::shows_color(password, QColor(Styles::PLACEHOLDER)));
}

struct VersionCase {
    const char* name;
    Handler version_reply;
    bool reachable;
    QString status;
    QString status_color;
    std::string console_line;  // how it begins
    QString offered_version;   // empty: no offer
    std::string update_url;    // a path is below the test server's origin
};
void PrintTo(const VersionCase& param, std::ostream* out) {
    *out << param.name;
}

class UpdateCheckTest : public LoginScreenTest,
                        public ::testing::WithParamInterface<VersionCase> {};

TEST_P(UpdateCheckTest, FillsTheStatusLineAndTheOffer) {
    const VersionCase& expected = GetParam();
    version_handler = expected.version_reply;
    std::optional<test::UseServer> unreachable;
    if (!expected.reachable)
        unreachable.emplace("https://127.0.0.1:1", "");
    open_login_screen();

    // The status line changes only through this window's own check; the console line tells
    // when a check that leaves it unchanged is done.
    ASSERT_TRUE(test::wait_until([&] {
        const auto lines = console.lines();
        return test::read_text(status_label()) == expected.status &&
               std::any_of(lines.begin(), lines.end(), [&](const auto& line) {
                   return line.starts_with(expected.console_line);
               });
    })) << test::read_text(status_label()).toStdString();
    ASSERT_TRUE(test::wait_for_posted(*app));

    EXPECT_EQ(test::read_text(status_label()), expected.status);
    EXPECT_TRUE(test::shows_color(status_label(), QColor(expected.status_color)));
    EXPECT_EQ(update_button()->isVisible(), !expected.offered_version.isEmpty());
    if (expected.offered_version.isEmpty())
        return;
    EXPECT_EQ(update_button()->text(),
              QString("🚀 Доступно обновление! (v%1 → v%2)")
                  .arg(config::LAUNCHER_VERSION, expected.offered_version));
    const std::string url = expected.update_url.starts_with("/")
                                ? server.origin() + expected.update_url
                                : expected.update_url;
    EXPECT_EQ(update_button()->property("download_url").toString().toStdString(), url);
    const QWidget* register_button = find<QPushButton>("register_button");
    EXPECT_EQ(update_button()->geometry().top(), register_button->geometry().bottom() + 1 + 5);
    EXPECT_EQ(test::background_of(update_button()), QColor("#d32f2f"));
}

const char* const BUILD_PATH = "/storage/launcher/builds/zuvek_launcher_1.0.75.zip";
const QString CURRENT = QString("Лаунчер актуален (v%1)").arg(config::LAUNCHER_VERSION);
const std::string OFFERED =
    "[Update] Server version: 1.0.75, My version: " + std::string(config::LAUNCHER_VERSION);
const std::string SAME = "[Update] Server version: " + std::string(config::LAUNCHER_VERSION) +
                         ", My version: " + config::LAUNCHER_VERSION;

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdateCheckTest,
    ::testing::Values(
        VersionCase{"newer_version",
                    reply_json(200, {{"latest_version", "1.0.75"}, {"download_url", BUILD_PATH}}),
                    true, "Доступна версия: 1.0.75", "#ffcc00", OFFERED, "1.0.75", BUILD_PATH},
        VersionCase{"older_version",
                    reply_json(200, {{"latest_version", "1.0.73"}, {"download_url", "/old.zip"}}),
                    true, "Доступна версия: 1.0.73", "#ffcc00", "[Update] Server version: 1.0.73",
                    "1.0.73", "/old.zip"},
        VersionCase{"version_without_address", reply_json(200, {{"latest_version", "1.0.75"}}),
                    true, "Доступна версия: 1.0.75", "#ffcc00", OFFERED, "1.0.75", BUILD_PATH},
        VersionCase{"complete_address",
                    reply_json(200, {{"latest_version", "1.0.75"},
                                     {"download_url", "https://cdn.example/zuvek.zip"}}),
                    true, "Доступна версия: 1.0.75", "#ffcc00", OFFERED, "1.0.75",
                    "https://cdn.example/zuvek.zip"},
        VersionCase{"same_version", reply_json(200, {{"latest_version", config::LAUNCHER_VERSION}}),
                    true, CURRENT, Styles::FG, SAME, "", ""},
        VersionCase{"server_error", reply_json(500, {{"detail", "down"}}), true, CURRENT,
                    Styles::FG, SAME, "", ""},
        VersionCase{"unreachable", reply_json(200, {}), false, CURRENT, Styles::FG, SAME, "", ""},
        VersionCase{"answer_not_an_object", reply_json(200, json::array({"1.0.75"})), true,
                    "Проверка обновлений...", Styles::FG, "[Update] Ошибка проверки: ", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginScreenTest, CheckFinishingAfterTheUserLeftChangesNothing) {
    version_handler = [this](const auto&, auto& res) {
        gate.wait();
        res.set_content(R"({"latest_version":"1.0.75","download_url":"/u.zip"})",
                        "application/json");
    };
    open_login_screen();
    ASSERT_TRUE(test::wait_until([this] { return server.request_count() == 1; }));

    QTest::mouseClick(find<QPushButton>("register_button"), Qt::LeftButton);
    ASSERT_EQ(status_label(), nullptr);
    const auto screen_before = app->findChildren<QWidget*>();
    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return console.contains(OFFERED); }));
    ASSERT_TRUE(test::wait_for_posted(*app));

    EXPECT_EQ(app->findChildren<QWidget*>(), screen_before);
    EXPECT_TRUE(shows_label("Регистрация"));
    EXPECT_FALSE(shows_label("Доступна версия: 1.0.75"));
}

}  // namespace
}  // namespace zuvek
