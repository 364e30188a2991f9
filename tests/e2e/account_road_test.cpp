#include <gtest/gtest.h>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <filesystem>

#include "app/state.h"
#include "app/utils/cache.h"
#include "core/api.h"
#include "core/http/client.h"
#include "e2e/road_fixture.h"
#include "gui_support/ui_wait.h"
#include "imaging/imaging.h"

namespace zuvek {
namespace {

constexpr const char* EMAIL = "road@example.com";
constexpr const char* USERNAME = "roadrunner";
constexpr const char* PASSWORD = "secret12";

using AccountRoadTest = test::RoadTest;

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
    create_account(EMAIL, USERNAME, PASSWORD);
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

QRgb avatar_centre(const QLabel* avatar) {
    const QImage picture = avatar->pixmap().toImage();
    return picture.pixel(picture.width() / 2, picture.height() / 2);
}

TEST_F(AccountRoadTest, AChangedAvatarShowsOnTheNextProfileVisit) {
    const QString picture =
        QString::fromStdString(std::filesystem::absolute("new-avatar.png").string());
    QImage red(300, 200, QImage::Format_RGB32);
    red.fill(QColor(220, 20, 20));
    ASSERT_TRUE(red.save(picture));
    open_window();
    sign_in("player", "player123");
    ASSERT_TRUE(click_text("Профиль"));
    ASSERT_TRUE(wait_until_usable("change_avatar_button"));
    const QRgb drawn_default = avatar_centre(find<QLabel>("profile_avatar"));
    EXPECT_NE(qRed(drawn_default), 220);

    dialogs.queue_file_choice(picture);
    click("change_avatar_button");
    ASSERT_TRUE(wait_for_dialogs(2)) << testing::PrintToString(dialogs.dialogs());
    const std::vector<test::RecordedDialog> shown{
        {"open_file", "Выберите аватар", "Картинки (*.jpg *.png *.jpeg)"},
        {"info", "Успех", "Аватар обновлён"}};
    ASSERT_EQ(dialogs.dialogs(), shown);

    // The new picture is fetched into the cache during this visit and shown at the next one.
    const auto avatar_path = api::get_me().avatar_path.value();
    const auto cached = imaging::cache_paths(cache::CACHE_DIR, avatar_path, {150, 150});
    ASSERT_TRUE(cached);
    ASSERT_TRUE(test::wait_until([&] { return std::filesystem::exists(cached->resized); }));
    ASSERT_TRUE(click_text("Назад"));
    ASSERT_TRUE(wait_for_screen("library_body"));
    ASSERT_TRUE(click_text("Профиль"));
    ASSERT_TRUE(wait_until_usable("change_avatar_button"));
    const QLabel* avatar = find<QLabel>("profile_avatar");
    EXPECT_EQ(avatar->pixmap().size(), QSize(150, 150));
    EXPECT_EQ(qRed(avatar_centre(avatar)), 220);
    EXPECT_EQ(qGreen(avatar_centre(avatar)), 20);
}

TEST_F(AccountRoadTest, DeleteAnAccountAndSignOutOfAnother) {
    create_account(EMAIL, USERNAME, PASSWORD);
    open_window();
    sign_in(USERNAME, PASSWORD);
    ASSERT_TRUE(click_text("Профиль"));
    dialogs.queue_answer(true);
    ASSERT_TRUE(click_text("Удалить аккаунт"));
    ASSERT_TRUE(test::wait_until([this] { return button("login_button") != nullptr; }));
    ASSERT_TRUE(wait_for_dialogs(2));
    const std::vector<test::RecordedDialog> shown{
        {"question", "Удаление аккаунта",
         "Вы точно хотите удалить аккаунт?\nЭто действие нельзя отменить!"},
        {"info", "Готово", "Аккаунт удалён"}};
    EXPECT_EQ(dialogs.dialogs(), shown);
    EXPECT_TRUE(state::user().is_null());
    EXPECT_THROW(api::login(USERNAME, PASSWORD), http::HttpError);

    sign_in("player", "player123");
    ASSERT_TRUE(click_text("Выйти"));
    ASSERT_TRUE(wait_for_screen("login_button"));
    EXPECT_TRUE(state::user().is_null());
    const auto lines = console.lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[Launcher] Выход из аккаунта..."),
              lines.end());
    EXPECT_EQ(dialogs.count(), 2u) << testing::PrintToString(dialogs.dialogs());
}

}  // namespace
}  // namespace zuvek
