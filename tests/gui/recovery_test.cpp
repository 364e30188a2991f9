#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

#include "app/screens/login.h"
#include "app/styles.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"

namespace zuvek {
namespace {

using json = nlohmann::json;
using test::reply;
using test::reply_json;

constexpr const char* FORGOT_PATH = "/users/forgot-password";
constexpr const char* RESET_PATH = "/users/reset-password";
constexpr const char* ADDRESS = "player@example.com";

class RecoveryTest : public test::ScreenTest {
  protected:
    void open_email_screen() {
        open_window();
        click("forgot_password_link");
    }

    void open_code_screen() {
        open_window();
        screens::login::open_reset_password_screen(*app, ADDRESS);
    }

    void request_code(const QString& email) {
        type_into("recovery_email_entry", email);
        click("get_code_button");
    }

    void send_new_password(const QString& code, const QString& password) {
        type_into("code_entry", code);
        type_into("new_password_entry", password);
        click("confirm_button");
    }

    // After a failure, the dialog is posted after the button's restore.
    void wait_for_failure() {
        ASSERT_TRUE(wait_for_dialogs());
        ASSERT_TRUE(test::wait_for_posted(*app));
    }

    bool shows_login_screen() const { return button("login_button") != nullptr; }
};

TEST_F(RecoveryTest, LinkOpensTheEmailScreenAndBackReturnsToLogin) {
    open_email_screen();

    EXPECT_TRUE(shows_label("Восстановление пароля"));
    EXPECT_TRUE(shows_label("Введите вашу почту:"));
    EXPECT_EQ(entry("recovery_email_entry")->text(), "user@example.com");
    EXPECT_TRUE(test::shows_color(entry("recovery_email_entry"), QColor(Styles::PLACEHOLDER)));
    EXPECT_EQ(button("get_code_button")->text(), "Получить код");

    click("back_button");
    EXPECT_TRUE(shows_login_screen());
}

class UnsentAddressTest : public RecoveryTest,
                          public ::testing::WithParamInterface<test::NamedText> {};

TEST_P(UnsentAddressTest, IsRefusedWithoutARequest) {
    open_email_screen();

    request_code(GetParam().text);

    const std::vector<test::RecordedDialog> expected{
        {"error", "Ошибка", "Пожалуйста, введите корректный Email"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(button("get_code_button")->isEnabled());
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(requests_to(FORGOT_PATH), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsentAddressTest,
    ::testing::Values(test::NamedText{"untouched", ""}, test::NamedText{"spaces", "    "},
                      test::NamedText{"placeholder_typed", "user@example.com"},
                      test::NamedText{"placeholder_in_spaces", " user@example.com "}),
    test::param_name);

TEST_F(RecoveryTest, AnyTextIsSentTrimmedAndTheCodeScreenNamesIt) {
    handlers[FORGOT_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    open_email_screen();

    request_code("  not an address ");
    EXPECT_FALSE(button("get_code_button")->isEnabled());
    EXPECT_EQ(button("get_code_button")->text(), "⏳ Отправка...");
    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return entry("code_entry") != nullptr; }));

    const json expected = {{"email", "not an address"}};
    EXPECT_EQ(bodies_sent_to(FORGOT_PATH), std::vector<json>{expected});
    EXPECT_TRUE(shows_label("Новый пароль"));
    EXPECT_TRUE(shows_label("Код отправлен на not an address"));
    EXPECT_EQ(entry("code_entry")->text(), "000000");
    EXPECT_EQ(entry("new_password_entry")->displayText(), QString(20, '*'));
    EXPECT_TRUE(test::shows_color(entry("new_password_entry"), QColor(Styles::PLACEHOLDER)));
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(dialogs.dialogs().empty());
}

TEST_F(RecoveryTest, AcceptedAddressAfterBackStillShowsTheCodeScreen) {
    handlers[FORGOT_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    open_email_screen();
    request_code(ADDRESS);
    ASSERT_TRUE(test::wait_until([this] { return requests_to(FORGOT_PATH) == 1; }));

    click("back_button");
    ASSERT_TRUE(shows_login_screen());
    gate.release();

    ASSERT_TRUE(test::wait_until([this] { return entry("code_entry") != nullptr; }));
    EXPECT_TRUE(shows_label(QString("Код отправлен на ") + ADDRESS));
    EXPECT_FALSE(shows_login_screen());
}

struct Refusal {
    const char* name;
    test::Handler server_reply;  // empty: the server cannot be reached
    QString message;             // for no connection: how it begins
};
void PrintTo(const Refusal& param, std::ostream* out) {
    *out << param.name;
}

// Checks the one error dialog a failed request left.
void expect_error(const std::vector<test::RecordedDialog>& shown, const Refusal& refusal) {
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, "error");
    EXPECT_EQ(shown[0].title, "Ошибка");
    if (refusal.server_reply) {
        EXPECT_EQ(shown[0].message, refusal.message);
        return;
    }
    EXPECT_TRUE(shown[0].message.startsWith(refusal.message)) << shown[0].message.toStdString();
    EXPECT_GT(shown[0].message.size(), refusal.message.size());
}

class RefusedAddressTest : public RecoveryTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedAddressTest, ShowsTheMessageAndMakesTheButtonUsableAgain) {
    handlers[FORGOT_PATH] = GetParam().server_reply;
    open_email_screen();
    std::optional<test::UseServer> unreachable;
    if (!GetParam().server_reply)
        unreachable.emplace("https://127.0.0.1:1", "");

    request_code(ADDRESS);
    wait_for_failure();

    expect_error(dialogs.dialogs(), GetParam());
    EXPECT_TRUE(button("get_code_button")->isEnabled());
    EXPECT_EQ(button("get_code_button")->text(), "Получить код");
    EXPECT_EQ(entry("recovery_email_entry")->text(), ADDRESS);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedAddressTest,
    ::testing::Values(
        Refusal{"detail", reply_json(404, {{"detail", "Почта не найдена"}}), "Почта не найдена"},
        Refusal{"json_without_detail", reply_json(500, {{"error", "x"}}), "Ошибка сервера"},
        Refusal{"html_page", reply(404, "<h1>Not Found</h1>", "text/html"),
                "Пользователь с такой почтой не найден"},
        Refusal{"json_list", reply_json(400, json::array({"bad"})),
                "Пользователь с такой почтой не найден"},
        Refusal{"no_connection", nullptr, "Не удалось отправить запрос: "}),
    [](const auto& info) { return std::string(info.param.name); });

struct UnsentReset {
    const char* name;
    QString code;  // typed; empty leaves the field untouched
    QString password;
    QString message;
};
void PrintTo(const UnsentReset& param, std::ostream* out) {
    *out << param.name;
}

class UnsentResetTest : public RecoveryTest, public ::testing::WithParamInterface<UnsentReset> {};

TEST_P(UnsentResetTest, IsRefusedWithoutARequest) {
    open_code_screen();

    send_new_password(GetParam().code, GetParam().password);

    const std::vector<test::RecordedDialog> expected{{"error", "Ошибка", GetParam().message}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_TRUE(button("confirm_button")->isEnabled());
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(requests_to(RESET_PATH), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnsentResetTest,
    ::testing::Values(UnsentReset{"code_untouched", "", "new pass", "Введите код из письма"},
                      UnsentReset{"code_spaces", "  ", "new pass", "Введите код из письма"},
                      UnsentReset{"code_typed_as_placeholder", "000000", "new pass",
                                  "Введите код из письма"},
                      UnsentReset{"password_untouched", "4321", "", "Введите новый пароль"},
                      UnsentReset{"password_spaces", "4321", "   ", "Введите новый пароль"},
                      UnsentReset{"password_typed_as_placeholder", "4321", "Введите новый пароль",
                                  "Введите новый пароль"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecoveryTest, AcceptedResetShowsSuccessAndAnEmptyLoginScreen) {
    handlers[RESET_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    open_code_screen();
    EXPECT_TRUE(shows_label(QString("Код отправлен на ") + ADDRESS));

    send_new_password(" 4321 ", "  new pass  ");
    EXPECT_FALSE(button("confirm_button")->isEnabled());
    EXPECT_EQ(button("confirm_button")->text(), "⏳ Смена пароля...");
    gate.release();
    ASSERT_TRUE(test::wait_until([this] { return shows_login_screen(); }));

    const json expected = {{"email", ADDRESS}, {"code", "4321"}, {"new_password", "new pass"}};
    EXPECT_EQ(bodies_sent_to(RESET_PATH), std::vector<json>{expected});
    const std::vector<test::RecordedDialog> shown{
        {"info", "Успех", "Аккаунт подтвержден!\nПароль успешно изменен!"}};
    EXPECT_EQ(dialogs.dialogs(), shown);
    EXPECT_EQ(entry("login_entry")->text(), "Введите email или username");
    EXPECT_EQ(entry("password_entry")->text(), "Введите пароль");
}

TEST_F(RecoveryTest, AcceptedResetAfterBackStillShowsTheLoginScreen) {
    handlers[RESET_PATH] = [this](const auto&, auto& res) {
        gate.wait();
        res.status = 200;
    };
    open_code_screen();
    send_new_password("4321", "new pass");
    ASSERT_TRUE(test::wait_until([this] { return requests_to(RESET_PATH) == 1; }));

    click("back_button");
    EXPECT_EQ(entry("recovery_email_entry")->text(), "user@example.com");
    gate.release();

    ASSERT_TRUE(test::wait_until([this] { return shows_login_screen(); }));
    EXPECT_EQ(dialogs.count(), 1u);
}

class RefusedResetTest : public RecoveryTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusedResetTest, ShowsTheMessageAndKeepsTheFields) {
    handlers[RESET_PATH] = GetParam().server_reply;
    open_code_screen();
    std::optional<test::UseServer> unreachable;
    if (!GetParam().server_reply)
        unreachable.emplace("https://127.0.0.1:1", "");

    send_new_password("4321", "new pass");
    wait_for_failure();

    expect_error(dialogs.dialogs(), GetParam());
    EXPECT_TRUE(button("confirm_button")->isEnabled());
    EXPECT_EQ(button("confirm_button")->text(), "Подтвердить");
    EXPECT_EQ(entry("code_entry")->text(), "4321");
    EXPECT_EQ(entry("new_password_entry")->text(), "new pass");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedResetTest,
    ::testing::Values(Refusal{"detail", reply_json(400, {{"detail", "Код истёк"}}), "Код истёк"},
                      Refusal{"json_without_detail", reply_json(400, {{"error", "x"}}),
                              "Неверный код"},
                      Refusal{"html_page", reply(502, "<h1>Bad Gateway</h1>", "text/html"),
                              "Неверный код или ошибка сервера"},
                      Refusal{"no_connection", nullptr, "Не удалось изменить пароль: "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RecoveryTest, BackFromTheCodeScreenShowsAnEmptyEmailScreen) {
    open_code_screen();
    type_into("code_entry", "12");

    click("back_button");

    EXPECT_EQ(entry("code_entry"), nullptr);
    EXPECT_EQ(entry("recovery_email_entry")->text(), "user@example.com");
}

}  // namespace
}  // namespace zuvek
