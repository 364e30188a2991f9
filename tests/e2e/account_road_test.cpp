#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>

#include "app/state.h"
#include "core/api.h"
#include "e2e/store_process.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"

namespace zuvek {
namespace {

constexpr const char* EMAIL = "road@example.com";
constexpr const char* USERNAME = "roadrunner";
constexpr const char* PASSWORD = "secret12";

// The real store server program on a data folder of its own.
class AccountRoadTest : public test::WindowTest {
  protected:
    test::StoreProcess store;
    test::UseServer use_store{store.origin(), store.ca_file()};
};

TEST_F(AccountRoadTest, RegisterConfirmWithTheMailedCodeAndSignIn) {
    open_window();
    click("register_button");
    keep_picture("register-empty");
    type_into("email_entry", EMAIL);
    type_into("username_entry", USERNAME);
    type_into("register_password_entry", PASSWORD);
    keep_picture("register");
    click("create_account_button");
    ASSERT_TRUE(test::wait_until([this] { return entry("code_entry") != nullptr; }))
        << testing::PrintToString(dialogs.dialogs());
    ASSERT_EQ(store.mailed_code(EMAIL).size(), 6u);

    // The resend password asks the server for a new code, which replaces the first one.
    click("resend_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(wait_until_usable("resend_button"));
    const std::vector<test::RecordedDialog> resent{{"info", "Инфо", "Код отправлен повторно"}};
    ASSERT_EQ(dialogs.dialogs(), resent);
    const std::string code = store.mailed_code(EMAIL);
    ASSERT_EQ(code.size(), 6u);

    type_into("code_entry", QString::fromStdString(code));
    keep_picture("verify");
    click("verify_button");
    ASSERT_TRUE(test::wait_until([this] { return button("login_button") != nullptr; }))
        << testing::PrintToString(dialogs.dialogs());
    ASSERT_EQ(dialogs.dialogs().back(),
              (test::RecordedDialog{"info", "Успех", "Аккаунт подтвержден!"}));

    type_into("login_entry", USERNAME);
    type_into("password_entry", PASSWORD);
    click("login_button");
    ASSERT_TRUE(test::wait_until([this] { return button("login_button") == nullptr; }));

    EXPECT_EQ(state::user().value("username", ""), USERNAME);
    EXPECT_EQ(dialogs.count(), 2u) << testing::PrintToString(dialogs.dialogs());
}

TEST_F(AccountRoadTest, ResetAForgottenPasswordWithTheMailedCodeAndSignIn) {
    api::register_(EMAIL, USERNAME, PASSWORD);
    api::verify_email(EMAIL, store.mailed_code(EMAIL));
    open_window();
    click("forgot_password_link");
    type_into("recovery_email_entry", EMAIL);
    keep_picture("forgot");
    click("get_code_button");
    ASSERT_TRUE(test::wait_until([this] { return entry("new_password_entry") != nullptr; }))
        << testing::PrintToString(dialogs.dialogs());

    type_into("code_entry", QString::fromStdString(store.mailed_code(EMAIL)));
    type_into("new_password_entry", "another12");
    keep_picture("reset");
    click("confirm_button");
    ASSERT_TRUE(test::wait_until([this] { return button("login_button") != nullptr; }))
        << testing::PrintToString(dialogs.dialogs());

    type_into("login_entry", EMAIL);
    type_into("password_entry", "another12");
    click("login_button");
    ASSERT_TRUE(test::wait_until([this] { return button("login_button") == nullptr; }))
        << testing::PrintToString(dialogs.dialogs());
    EXPECT_EQ(state::user().value("username", ""), USERNAME);
    const std::vector<test::RecordedDialog> shown{
        {"info", "Успех", "Аккаунт подтвержден!\nПароль успешно изменен!"}};
    EXPECT_EQ(dialogs.dialogs(), shown);
}

}  // namespace
}  // namespace zuvek
