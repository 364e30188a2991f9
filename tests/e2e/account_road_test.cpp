#include <gtest/gtest.h>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <regex>
#include <sstream>

#include "app/state.h"
#include "core/api.h"
#include "gui_support/screen_test.h"
#include "gui_support/ui_wait.h"
#include "store/options.h"
#include "store/server.h"

namespace zuvek {
namespace {

constexpr const char* EMAIL = "road@example.com";
constexpr const char* USERNAME = "roadrunner";
constexpr const char* PASSWORD = "secret12";

// The stand-in store server in-process, on a free port with a data folder of its own.
class AccountRoadTest : public test::WindowTest {
  protected:
    AccountRoadTest() {
        store::Options options;
        options.port = 0;
        options.data_dir = data_dir;
        // A cheap key derivation keeps the test fast; the hash format and checks stay the same.
        options.password_cost = store::PasswordCost{4, 8, 1};
        // Stopping the server waits for the launcher's kept-alive connections to go idle.
        options.keep_alive_seconds = 1;
        store_server = std::make_unique<store::StoreServer>(options);
        store_server->start();
        use_store = std::make_unique<test::UseServer>(store_server->origin(),
                                                      *store_server->generated_ca());
    }

    void TearDown() override {
        WindowTest::TearDown();
        store_server.reset();
        std::error_code ignored;
        std::filesystem::remove_all(data_dir, ignored);
    }

    // The six digits of the latest mail to `email`, read from the server's outbox.
    std::string mailed_code(const std::string& email) const {
        std::ifstream mail(data_dir / "outbox" / (email + ".txt"));
        std::stringstream text;
        text << mail.rdbuf();
        const std::string content = text.str();
        std::smatch code;
        return std::regex_search(content, code, std::regex(R"(\b\d{6}\b)")) ? code.str() : "";
    }

    const std::filesystem::path data_dir = test::make_temp_folder("zuvek-road-store");
    std::unique_ptr<store::StoreServer> store_server;
    std::unique_ptr<test::UseServer> use_store;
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
    ASSERT_EQ(mailed_code(EMAIL).size(), 6u);

    // The resend password asks the server for a new code, which replaces the first one.
    click("resend_button");
    ASSERT_TRUE(wait_for_dialogs());
    ASSERT_TRUE(wait_until_usable("resend_button"));
    const std::vector<test::RecordedDialog> resent{{"info", "Инфо", "Код отправлен повторно"}};
    ASSERT_EQ(dialogs.dialogs(), resent);
    const std::string code = mailed_code(EMAIL);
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
    api::verify_email(EMAIL, mailed_code(EMAIL));
    open_window();
    click("forgot_password_link");
    type_into("recovery_email_entry", EMAIL);
    keep_picture("forgot");
    click("get_code_button");
    ASSERT_TRUE(test::wait_until([this] { return entry("new_password_entry") != nullptr; }))
        << testing::PrintToString(dialogs.dialogs());

    type_into("code_entry", QString::fromStdString(mailed_code(EMAIL)));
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
