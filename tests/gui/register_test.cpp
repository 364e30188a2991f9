#include "app/screens/register.h"

#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <optional>

#include "app/screens/login.h"
#include "app/styles.h"
#include "core/config.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "support/raw_tls_server.h"

namespace zuvek {
namespace {

using json = nlohmann::json;
using test::reply;
using test::reply_json;
using Step = screens::register_::Step;
using UserData = screens::register_::UserData;

constexpr const char* REGISTER_PATH = "/users/register/";
constexpr const char* VERIFY_PATH = "/users/verify/";
const UserData NEW_USER{"new@example.com", "neo"};

class RegisterTest : public test::ScreenTest {
  protected:
    void open_register_screen() {
        open_window();
        click("register_button");
    }

    void open_verify_step(const UserData& user_data = NEW_USER) {
        open_window();
        screens::register_::render(*app, Step::verify, user_data);
    }

    void fill_form(const QString& email, const QString& username, const QString& password) {
        type_into("email_entry", email);
        type_into("username_entry", username);
        type_into("register_password_entry", password);
    }

    // Every field left as it was drawn shows its placeholder.
    void expect_empty_form() {
        EXPECT_EQ(entry("email_entry")->text(), "email");
        EXPECT_EQ(entry("username_entry")->text(), "username");
        EXPECT_EQ(entry("register_password_entry")->text(), "пароль");
    }

    std::string failure_text(const char* status, const char* path) const {
        return std::string(status) + " for url: " + server.origin() + path;
    }
};

struct IncompleteForm {
    const char* name;
    QString email;  // typed into the field; empty leaves it untouched
    QString username;
    QString password;
};
void PrintTo(const IncompleteForm& param, std::ostream* out) {
    *out << param.name;
}

class IncompleteFormTest : public RegisterTest,
                           public ::testing::WithParamInterface<IncompleteForm> {};

TEST_P(IncompleteFormTest, IsRefusedWithoutARequest) {
    open_register_screen();
    const IncompleteForm& form = GetParam();

    fill_form(form.email, form.username, form.password);
    click("create_account_button");

    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", "Заполните все поля"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(button("create_account_button")->isEnabled());
    EXPECT_EQ(button("create_account_button")->text(), "Создать аккаунт");
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(bodies_sent_to(REGISTER_PATH).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IncompleteFormTest,
    ::testing::Values(IncompleteForm{"nothing_typed", "", "", ""},
                      IncompleteForm{"email_untouched", "", "neo", "secret"},
                      IncompleteForm{"email_spaces", "   ", "neo", "secret"},
                      IncompleteForm{"email_typed_as_placeholder", "email", "neo", "secret"},
                      IncompleteForm{"username_untouched", "a@b.c", "", "secret"},
                      IncompleteForm{"username_typed_as_placeholder", "a@b.c", " username ",
                                     "secret"},
                      IncompleteForm{"password_untouched", "a@b.c", "neo", ""},
                      IncompleteForm{"password_spaces", "a@b.c", "neo", "  "},
                      IncompleteForm{"password_typed_as_placeholder", "a@b.c", "neo", "пароль"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterTest, SendsTrimmedValuesAndShowsTheVerifyStep) {
    handlers[REGISTER_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 201;
    };
    open_register_screen();

    fill_form("  new@example.com ", " neo\t", "  pass word  ");
    click("create_account_button");
    EXPECT_FALSE(button("create_account_button")->isEnabled());
    EXPECT_EQ(button("create_account_button")->text(), "⏳ Создание...");
    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return entry("code_entry") != nullptr; }));

    const json expected = {
        {"email", "new@example.com"}, {"username", "neo"}, {"password", "pass word"}};
    EXPECT_EQ(bodies_sent_to(REGISTER_PATH), std::vector<json>{expected});
    EXPECT_TRUE(console.contains("[DEBUG] Попытка регистрации: neo, new@example.com"));
    EXPECT_TRUE(shows_label("Код отправлен на new@example.com"));
    EXPECT_EQ(entry("code_entry")->text(), "000000");
    EXPECT_TRUE(test::shows_color(entry("code_entry"), QColor(Styles::PLACEHOLDER)));
    EXPECT_EQ(entry("email_entry"), nullptr);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(dialogs.dialogs().empty());
}

struct RefusedRegistration {
    const char* name;
    test::Handler server_reply;
    std::string message;  // "{failure}" stands for the failure's own text
    const char* failure_status = "";
};
void PrintTo(const RefusedRegistration& param, std::ostream* out) {
    *out << param.name;
}

class RefusedRegistrationTest : public RegisterTest,
                                public ::testing::WithParamInterface<RefusedRegistration> {};

TEST_P(RefusedRegistrationTest, ShowsTheMessageAndKeepsTheForm) {
    const RefusedRegistration& refusal = GetParam();
    handlers[REGISTER_PATH] = refusal.server_reply;
    open_register_screen();

    fill_form("new@example.com", "neo", "secret");
    click("create_account_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(test::wait_for_posted(*app));

    const std::string message = refusal.message == "{failure}"
                                    ? failure_text(refusal.failure_status, REGISTER_PATH)
                                    : refusal.message;
    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка регистрации", QString::fromStdString(message)}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(button("create_account_button")->isEnabled());
    EXPECT_EQ(button("create_account_button")->text(), "Создать аккаунт");
    EXPECT_EQ(entry("email_entry")->text(), "new@example.com");
    EXPECT_EQ(entry("username_entry")->text(), "neo");
    EXPECT_EQ(entry("register_password_entry")->text(), "secret");
    EXPECT_TRUE(console.contains("[DEBUG] Попытка регистрации: neo, new@example.com"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRegistrationTest,
    ::testing::Values(
        RefusedRegistration{"detail", reply_json(400, {{"detail", "Email уже занят"}}),
                            "Email уже занят"},
        RefusedRegistration{
            "field_errors",
            reply_json(422, {{"detail",
                              {{{"loc", {"body", "email"}}, {"msg", "value is not an email"}}}}}),
            "value is not an email"},
        RefusedRegistration{"html_page",
                            reply(502, "<html><body>Bad Gateway</body></html>", "text/html"),
                            "<html><body>Bad Gateway</body></html>"},
        RefusedRegistration{"empty_body", reply(500, "", "text/plain"), "{failure}",
                            "500 Server Error: Internal Server Error"},
        RefusedRegistration{"json_without_detail", reply_json(400, {{"error", "bad"}}), "{failure}",
                            "400 Client Error: Bad Request"},
        RefusedRegistration{"json_list", reply_json(409, json::array({"taken"})), "{failure}",
                            "409 Client Error: Conflict"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterTest, NoConnectionShowsTheTransportFailure) {
    open_register_screen();
    test::UseServer unreachable("https://127.0.0.1:1", "");

    fill_form("new@example.com", "neo", "secret");
    click("create_account_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(test::wait_for_posted(*app));

    const auto shown = dialogs.dialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, "Ошибка регистрации");
    EXPECT_FALSE(shown[0].message.trimmed().isEmpty());
    EXPECT_EQ(button("create_account_button")->text(), "Создать аккаунт");
    EXPECT_TRUE(button("create_account_button")->isEnabled());
}

TEST_F(RegisterTest, RegistrationFinishingAfterTheUserLeftStillShowsTheVerifyStep) {
    handlers[REGISTER_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    open_register_screen();
    fill_form("new@example.com", "neo", "secret");
    click("create_account_button");
    ASSERT_TRUE(test::wait_until([this] { return requests_to(REGISTER_PATH) == 1; }));

    click("back_button");
    ASSERT_NE(button("login_button"), nullptr);
    gate.release();

    ASSERT_TRUE(test::wait_until([this] { return entry("code_entry") != nullptr; }));
    EXPECT_TRUE(shows_label("Код отправлен на new@example.com"));
    EXPECT_EQ(button("login_button"), nullptr);
}

TEST_F(RegisterTest, EmptyPasswordShowsSixGreyAsterisksUntilFocused) {
    open_register_screen();
    QLineEdit* password = entry("register_password_entry");

    EXPECT_EQ(password->displayText(), "******");
    EXPECT_TRUE(test::shows_color(password, QColor(Styles::PLACEHOLDER)));
    EXPECT_EQ(test::background_of(password), QColor(Styles::BTN));

    focus("register_password_entry");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(test::background_of(password), QColor("#1B5E20"));

    focus("email_entry");
    EXPECT_EQ(password->text(), "пароль");
    EXPECT_EQ(test::background_of(password), QColor(Styles::BTN));
    EXPECT_EQ(test::background_of(entry("email_entry")), QColor("#1B5E20"));
    EXPECT_EQ(entry("email_entry")->text(), "");
}

TEST_F(RegisterTest, PlaceholderReplacesWhatTheEntryHeldUnlikeTheLoginVariant) {
    QLineEdit register_field("typed");
    QLineEdit login_field("typed");

    screens::register_::add_placeholder(&register_field, "email");
    screens::login::add_placeholder(&login_field, "email");

    EXPECT_EQ(register_field.text(), "email");
    EXPECT_EQ(login_field.text(), "typed");
}

TEST_F(RegisterTest, BackLeadsFromTheFormToTheLoginScreenAndFromTheCodeToAnEmptyForm) {
    open_register_screen();
    fill_form("new@example.com", "neo", "secret");
    click("back_button");
    EXPECT_NE(button("login_button"), nullptr);

    screens::register_::render(*app, Step::verify, NEW_USER);
    type_into("code_entry", "123");
    click("back_button");
    EXPECT_EQ(entry("code_entry"), nullptr);
    expect_empty_form();
}

TEST_F(RegisterTest, VerifyStepWithoutUserDataDrawsTheForm) {
    open_window();
    screens::register_::render(*app, Step::verify, std::nullopt);
    EXPECT_EQ(entry("code_entry"), nullptr);
    expect_empty_form();
}

class UnsentCodeTest : public RegisterTest,
                       public ::testing::WithParamInterface<test::NamedText> {};

TEST_P(UnsentCodeTest, IsRefusedWithoutARequest) {
    open_verify_step();
    type_into("code_entry", GetParam().text);
    click("verify_button");

    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", "Введите код"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_EQ(button("verify_button")->text(), "Подтвердить");
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(bodies_sent_to(VERIFY_PATH).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnsentCodeTest,
                         ::testing::Values(test::NamedText{"untouched", ""},
                                           test::NamedText{"spaces", "   "},
                                           test::NamedText{"placeholder_typed", "000000"},
                                           test::NamedText{"placeholder_in_spaces", " 000000 "}),
                         test::param_name);

TEST_F(RegisterTest, EnterSubmitsNothing) {
    open_register_screen();
    fill_form("new@example.com", "neo", "secret");
    QTest::keyClick(entry("register_password_entry"), Qt::Key_Return);
    screens::register_::render(*app, Step::verify, NEW_USER);
    type_into("code_entry", "123456");
    QTest::keyClick(entry("code_entry"), Qt::Key_Enter);

    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(dialogs.dialogs().empty());
    EXPECT_EQ(requests_to(REGISTER_PATH) + requests_to(VERIFY_PATH), 0u);
}

TEST_F(RegisterTest, AcceptedCodeShowsSuccessThenTheLoginScreen) {
    handlers[VERIFY_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    open_verify_step();

    type_into("code_entry", " 123456 ");
    click("verify_button");
    EXPECT_FALSE(button("verify_button")->isEnabled());
    EXPECT_EQ(button("verify_button")->text(), "⏳ Проверка...");
    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return button("login_button") != nullptr; }));

    const json expected = {{"email", "new@example.com"}, {"code", "123456"}};
    EXPECT_EQ(bodies_sent_to(VERIFY_PATH), std::vector<json>{expected});
    EXPECT_TRUE(console.contains("[DEBUG] Проверка кода"));
    const std::vector<test::RecordedDialog> shown{{"info", "Успех", "Аккаунт подтвержден!"}};
    EXPECT_EQ(dialogs.dialogs(), shown);
}

struct RefusedCode {
    const char* name;
    test::Handler server_reply;
    QString message;
};
void PrintTo(const RefusedCode& param, std::ostream* out) {
    *out << param.name;
}

class RefusedCodeTest : public RegisterTest, public ::testing::WithParamInterface<RefusedCode> {};

TEST_P(RefusedCodeTest, ShowsTheMessageAndKeepsTheCode) {
    handlers[VERIFY_PATH] = GetParam().server_reply;
    open_verify_step();

    type_into("code_entry", "654321");
    click("verify_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(test::wait_for_posted(*app));

    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", GetParam().message}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(button("verify_button")->isEnabled());
    EXPECT_EQ(button("verify_button")->text(), "Подтвердить");
    EXPECT_EQ(entry("code_entry")->text(), "654321");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCodeTest,
    ::testing::Values(RefusedCode{"detail", reply_json(400, {{"detail", "Неверный код"}}),
                                  "Неверный код"},
                      RefusedCode{"json_without_detail", reply_json(400, {{"error", "x"}}),
                                  "Не удалось подтвердить аккаунт"},
                      RefusedCode{"html_page", reply(500, "<h1>Oops</h1>", "text/html"),
                                  "Не удалось подтвердить аккаунт"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RegisterTest, VerifyWithoutConnectionShowsTheFallBack) {
    open_verify_step();
    test::UseServer unreachable("https://127.0.0.1:1", "");

    type_into("code_entry", "654321");
    click("verify_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(test::wait_for_posted(*app));

    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка", "Не удалось подтвердить аккаунт"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(button("verify_button")->isEnabled());
}

TEST_F(RegisterTest, ResendRepeatsTheRegistrationWithTheResendPassword) {
    handlers[REGISTER_PATH] = reply_json(200, json::object());
    open_verify_step(UserData{"new@example.com", ""});

    click("resend_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(wait_until_usable("resend_button"));

    const json expected = {
        {"email", "new@example.com"}, {"username", ""}, {"password", config::RESEND_PASSWORD()}};
    EXPECT_EQ(bodies_sent_to(REGISTER_PATH), std::vector<json>{expected});
    EXPECT_EQ(config::RESEND_PASSWORD(), "blank_pwd_to_get_otps");
    const std::vector<test::RecordedDialog> shown{{"info", "Инфо", "Код отправлен повторно"}};
    EXPECT_EQ(dialogs.dialogs(), shown);
    EXPECT_EQ(button("resend_button")->text(), "Отправить код еще раз");
}

TEST_F(RegisterTest, ResendAndVerifyRunAtTheSameTime) {
    handlers[REGISTER_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    handlers[VERIFY_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 400;
        res.set_content(R"({"detail":"Код истёк"})", "application/json");
    };
    open_verify_step();

    click("resend_button");
    type_into("code_entry", "111111");
    click("verify_button");
    ASSERT_TRUE(test::wait_until(
        [this] { return requests_to(REGISTER_PATH) == 1 && requests_to(VERIFY_PATH) == 1; }));
    EXPECT_EQ(button("resend_button")->text(), "⏳ Отправка...");
    EXPECT_FALSE(button("resend_button")->isEnabled());
    EXPECT_EQ(button("verify_button")->text(), "⏳ Проверка...");
    EXPECT_FALSE(button("verify_button")->isEnabled());

    gate.release();
    ASSERT_TRUE(wait_for_dialogs(2));
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(button("resend_button")->text(), "Отправить код еще раз");
    EXPECT_EQ(button("verify_button")->text(), "Подтвердить");
    auto shown = dialogs.dialogs();
    std::sort(shown.begin(), shown.end(),
              [](const auto& a, const auto& b) { return a.kind < b.kind; });
    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", "Код истёк"},
                                                     {"info", "Инфо", "Код отправлен повторно"}};
    EXPECT_EQ(shown, expected);
}

struct RefusedResend {
    const char* name;
    test::Handler server_reply;
    test::RecordedDialog dialog;
};
void PrintTo(const RefusedResend& param, std::ostream* out) {
    *out << param.name;
}

class RefusedResendTest : public RegisterTest,
                          public ::testing::WithParamInterface<RefusedResend> {};

TEST_P(RefusedResendTest, ShowsTheMessageAndMakesResendUsableAgain) {
    handlers[REGISTER_PATH] = GetParam().server_reply;
    open_verify_step();

    click("resend_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(wait_until_usable("resend_button"));

    EXPECT_EQ(dialogs.dialogs(), std::vector<test::RecordedDialog>{GetParam().dialog});
    EXPECT_EQ(button("resend_button")->text(), "Отправить код еще раз");
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusedResendTest,
                         ::testing::Values(
                             // The answer's body never counts as naming the user as registered.
                             RefusedResend{
                                 "detail_saying_registered",
                                 reply_json(400, {{"detail", "Пользователь уже зарегистрирован"}}),
                                 {"error", "Ошибка", "Пользователь уже зарегистрирован"}},
                             RefusedResend{"body_not_json",
                                           reply(400, "User already registered", "text/plain"),
                                           {"error", "Ошибка", "Не удалось отправить код"}},
                             RefusedResend{"json_without_detail",
                                           reply_json(400, {{"error", "x"}}),
                                           {"error", "Ошибка", "Не удалось отправить код"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Only the failure's own text, here its reason phrase, can name the user as registered.
class ResendReasonTest : public RegisterTest,
                         public ::testing::WithParamInterface<test::NamedText> {};

TEST_P(ResendReasonTest, NamingTheUserAsRegisteredCountsAsSent) {
    test::RawTlsServer raw(GetParam().text.toStdString(), R"({"detail":"exists"})");
    open_verify_step();
    test::UseServer use_raw(raw.origin(), raw.ca_file());

    click("resend_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(wait_until_usable("resend_button"));

    const std::vector<test::RecordedDialog> expected{
        {"info", "Успех", "Код отправлен повторно (пользователь уже существует)"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_EQ(raw.requests_answered(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResendReasonTest,
    ::testing::Values(test::NamedText{"english", "HTTP/1.1 409 User Already Registered"},
                      test::NamedText{"russian_capitals", "HTTP/1.1 400 Уже ЗАРЕГИСТРИРОВАН"}),
    test::param_name);

TEST_F(RegisterTest, ResendWithoutConnectionShowsTheFallBack) {
    open_verify_step();
    test::UseServer unreachable("https://127.0.0.1:1", "");

    click("resend_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(wait_until_usable("resend_button"));

    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка", "Не удалось отправить код"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
}

}  // namespace
}  // namespace zuvek
