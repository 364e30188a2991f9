#include "app/screens/profile.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QEnterEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>

#include <nlohmann/json.hpp>

#include "app/launcher.h"
#include "app/state.h"
#include "app/styles.h"
#include "app/utils/image_loader.h"
#include "core/api.h"
#include "core/config.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/qt_print.h"
#include "gui_support/screen_test.h"
#include "gui_support/screenshot.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "pictures.h"
#include "support/files.h"
#include "support/https_server.h"
#include "support/picture_server.h"
#include "support/replies.h"

namespace zuvek {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using test::Handler;
using test::reply;
using test::reply_json;

const QColor AVATAR_COLOUR(30, 144, 255);
const QSize AVATAR_SIZE(150, 150);
const QString SIGN_OUT_LINE = "[Launcher] Выход из аккаунта...";

const json ACCOUNT = {{"id", 42},
                      {"username", "marina"},
                      {"email", "marina@example.com"},
                      {"is_admin", true},
                      {"created_at", "2024-03-05T14:07:09"},
                      {"avatar_path", "avatars/marina.png"}};

void write_picture(const fs::path& file, QColor colour, QSize size) {
    fs::create_directories(file.parent_path());
    test::write_file(file, test::encode_picture(colour, size));
}

class ProfileTest : public test::ScreenTest {
  protected:
    void TearDown() override {
        gate.release();
        second_gate.release();
        EXPECT_TRUE(test::wait_for_pictures());
        ScreenTest::TearDown();
    }

    // Starts the server with the handlers set so far and opens the window, signed in.
    void open_signed_in() {
        server.server().Get("/users/me/",
                            [this](const auto& req, auto& res) { me_handler(req, res); });
        server.server().Delete("/users/me/",
                               [this](const auto& req, auto& res) { delete_handler(req, res); });
        // The library, where "Назад" leads.
        server.server().Get("/library/", reply_json(200, json::array()));
        server.server().Put("/profile/avatar",
                            [this](const auto& req, auto& res) { avatar_handler(req, res); });
        server.server().Get(R"(/avatars/.+)", [](const auto&, auto& res) {
            res.set_content(test::encode_picture(AVATAR_COLOUR, QSize(400, 400)), "image/png");
        });
        open_window();
        api::set_token("token-1");
        state::set_user({{"username", "marina"}});
    }

    void open_profile() {
        open_signed_in();
        draw_profile();
    }

    void draw_profile() {
        app->profile_screen();
        ASSERT_TRUE(test::wait_until([this] {
            auto* loading = app->findChild<QLabel*>("profile_loading");
            return loading && loading->isHidden();
        }));
        ASSERT_TRUE(test::wait_for_posted(*app));
    }

    QLabel* caption(const QString& text) const {
        for (QLabel* label : app->findChildren<QLabel*>()) {
            if (test::read_text(label) == text)
                return label;
        }
        return nullptr;
    }

    // The value beside a caption of the information block, or nothing without that row.
    std::optional<QString> value_of(const QString& caption_text) const {
        QLabel* found = caption(caption_text);
        if (!found)
            return std::nullopt;
        for (QLabel* label : found->parentWidget()->findChildren<QLabel*>()) {
            if (label != found)
                return test::read_text(label);
        }
        return std::nullopt;
    }

    QPushButton* change_button() const {
        return app->findChild<QPushButton*>("change_avatar_button");
    }
    QPushButton* delete_button() const {
        return app->findChild<QPushButton*>("delete_account_button");
    }
    QLabel* avatar() const { return app->findChild<QLabel*>("profile_avatar"); }

    std::string error_text(const std::string& reason, const std::string& path) const {
        return reason + " for url: " + server.origin() + path;
    }

    test::Gate second_gate;
    Handler me_handler = reply_json(200, ACCOUNT);
    Handler delete_handler = reply(204, "");
    Handler avatar_handler = reply_json(200, {{"avatar_path", "avatars/new.png"}});
};

TEST_F(ProfileTest, ShowsTheAccountUnderTheBackBar) {
    open_profile();
    EXPECT_EQ(test::read_text(app->findChild<QLabel*>("navbar_title")), "");
    const auto bar_buttons = app->findChild<QWidget*>("navbar")->findChildren<QPushButton*>();
    ASSERT_EQ(bar_buttons.size(), 1);
    EXPECT_EQ(bar_buttons.front()->text(), "Назад");
    EXPECT_NE(caption("Профиль"), nullptr);

    const std::vector<std::pair<QString, QString>> rows{{"ID:", "42"},
                                                        {"Логин:", "marina"},
                                                        {"Email:", "marina@example.com"},
                                                        {"Роль:", "Администратор"},
                                                        {"Регистрация:", "05.03.2024 14:07"}};
    int previous_y = -1;
    for (const auto& [row_caption, value] : rows) {
        EXPECT_EQ(value_of(row_caption), value) << row_caption.toStdString();
        const int y = caption(row_caption)->mapTo(app.data(), QPoint()).y();
        EXPECT_GT(y, previous_y) << row_caption.toStdString() << " is not below the row before";
        previous_y = y;
    }
    EXPECT_EQ(change_button()->text(), "Сменить аватар");
    EXPECT_EQ(delete_button()->text(), "Удалить аккаунт");
    EXPECT_EQ(dialogs.count(), 0u);
}

struct AccountCase {
    const char* name;
    json changes;  // null removes the field
    QString role;
    QString registered;
};
void PrintTo(const AccountCase& param, std::ostream* out) {
    *out << param.name;
}

class ProfileAccountTest : public ProfileTest, public ::testing::WithParamInterface<AccountCase> {};

TEST_P(ProfileAccountTest, ShowsRoleAndRegistrationDate) {
    json account = ACCOUNT;
    for (const auto& [key, value] : GetParam().changes.items()) {
        if (value.is_null())
            account.erase(key);
        else
            account[key] = value;
    }
    me_handler = reply_json(200, account);
    open_profile();
    EXPECT_EQ(value_of("Роль:"), GetParam().role);
    EXPECT_EQ(value_of("Регистрация:"), GetParam().registered);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProfileAccountTest,
    ::testing::Values(
        AccountCase{"admin_with_date_and_time", json::object(), "Администратор",
                    "05.03.2024 14:07"},
        AccountCase{"player_with_date_only",
                    {{"is_admin", false}, {"created_at", "2024-03-05"}},
                    "Игрок",
                    "05.03.2024 00:00"},
        AccountCase{"zone_shown_as_written",
                    {{"created_at", "2024-03-05T23:59:00.5+03:00"}},
                    "Администратор",
                    "05.03.2024 23:59"},
        AccountCase{"utc_designator",
                    {{"created_at", "2024-03-05T14:07:09Z"}},
                    "Администратор",
                    "05.03.2024 14:07"},
        AccountCase{"no_admin_flag_and_garbage_date",
                    {{"is_admin", nullptr}, {"created_at", "вчера"}},
                    "Игрок",
                    "Неизвестно"},
        AccountCase{"no_date", {{"created_at", nullptr}}, "Администратор", "Неизвестно"},
        AccountCase{"date_not_text", {{"created_at", 20240305}}, "Администратор", "Неизвестно"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProfileTest, MissingFieldsShowEmptyValues) {
    me_handler = reply_json(200, {{"id", 7}});
    open_profile();
    EXPECT_EQ(value_of("ID:"), "7");
    EXPECT_EQ(value_of("Логин:"), "");
    EXPECT_EQ(value_of("Email:"), "");
    EXPECT_EQ(value_of("Роль:"), "Игрок");
    EXPECT_TRUE(test::shows_placeholder(avatar()->pixmap(), AVATAR_SIZE));
}

TEST_F(ProfileTest, AvatarArrivingDuringTheVisitIsShownAtTheNext) {
    open_profile();
    EXPECT_TRUE(test::shows_placeholder(avatar()->pixmap(), AVATAR_SIZE));
    ASSERT_TRUE(test::wait_until([] { return fs::exists("cache/150x150_marina.png"); }));
    ASSERT_TRUE(
        test::wait_until([] { return image_loader::cover_loader()._loading_files().empty(); }));
    // The refresh that the finished download sets off has run.
    QTest::qWait(200);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_TRUE(test::shows_placeholder(avatar()->pixmap(), AVATAR_SIZE));

    draw_profile();
    EXPECT_TRUE(test::is_colour(test::centre_of(avatar()->pixmap()), AVATAR_COLOUR));
}

TEST_F(ProfileTest, AvatarChangeUploadsTheFileAndForgetsTheOldDownload) {
    write_picture("cache/marina.png", Qt::red, QSize(400, 400));
    write_picture("cache/150x150_marina.png", Qt::red, AVATAR_SIZE);
    write_picture("chosen/new face.png", Qt::green, QSize(64, 64));
    avatar_handler = test::held(gate, reply_json(200, {{"avatar_path", "avatars/new.png"}}));
    open_profile();
    bool old_download_gone_at_success = false;
    dialogs.on_dialog([&](const test::RecordedDialog& dialog) {
        if (dialog.kind == "info")
            old_download_gone_at_success = !fs::exists("cache/marina.png");
    });
    dialogs.queue_file_choice(
        QString::fromStdString((work_dir.path() / "chosen/new face.png").string()));

    QPointer<QPushButton> pressed = change_button();
    QTest::mouseClick(pressed, Qt::LeftButton);
    EXPECT_EQ(pressed->text(), "⏳ Загрузка...");
    EXPECT_FALSE(pressed->isEnabled());
    gate.release();
    ASSERT_TRUE(wait_for_shown(2));

    const std::vector<test::RecordedDialog> expected{
        {"open_file", "Выберите аватар", "Картинки (*.jpg *.png *.jpeg)"},
        {"info", "Успех", "Аватар обновлён"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    const auto uploads = requests("PUT", "/profile/avatar");
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].files.count("file"), 1u);
    const auto& part = uploads[0].files.find("file")->second;
    EXPECT_EQ(part.filename, "new face.png");
    EXPECT_EQ(part.content, test::read_file("chosen/new face.png"));
    EXPECT_TRUE(old_download_gone_at_success);
    EXPECT_TRUE(fs::exists("cache/150x150_marina.png")) << "resized copies stay";

    ASSERT_TRUE(test::wait_until([&] { return requests("GET", "/users/me/").size() == 2; }));
    ASSERT_TRUE(test::wait_until([&] { return change_button() != nullptr; }));
    EXPECT_TRUE(pressed.isNull()) << "the profile was drawn again";
}

TEST_F(ProfileTest, CancelledFileChoiceSendsNothing) {
    open_profile();
    dialogs.queue_file_choice("");
    QTest::mouseClick(change_button(), Qt::LeftButton);
    ASSERT_TRUE(test::wait_for_posted(*app));
    EXPECT_EQ(dialogs.count(), 1u);
    EXPECT_EQ(change_button()->text(), "Сменить аватар");
    EXPECT_TRUE(change_button()->isEnabled());
    EXPECT_TRUE(requests("PUT", "/profile/avatar").empty());
}

TEST_F(ProfileTest, RefusedAvatarRestoresTheButtonAndKeepsTheCache) {
    write_picture("cache/marina.png", Qt::red, QSize(400, 400));
    write_picture("chosen/new.png", Qt::green, QSize(64, 64));
    avatar_handler = reply_json(413, {{"detail", "Файл слишком большой"}});
    open_profile();
    dialogs.queue_file_choice(
        QString::fromStdString((work_dir.path() / "chosen/new.png").string()));
    QTest::mouseClick(change_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for_shown(2));

    const QString error = QString::fromStdString(
        error_text("413 Client Error: Payload Too Large", "/profile/avatar"));
    EXPECT_EQ(dialogs.dialogs().back(), (test::RecordedDialog{"error", "Ошибка", error}));
    EXPECT_EQ(change_button()->text(), "Сменить аватар");
    EXPECT_TRUE(change_button()->isEnabled());
    EXPECT_TRUE(fs::exists("cache/marina.png"));
}

TEST_F(ProfileTest, UnreadableAvatarFileSendsNothing) {
    open_profile();
    dialogs.queue_file_choice(QString::fromStdString((work_dir.path() / "gone.png").string()));
    QTest::mouseClick(change_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for_shown(2));
    const auto error = dialogs.dialogs().back();
    EXPECT_EQ(error.kind, "error");
    EXPECT_EQ(error.title, "Ошибка");
    EXPECT_FALSE(error.message.isEmpty());
    EXPECT_TRUE(change_button()->isEnabled());
    EXPECT_TRUE(requests("PUT", "/profile/avatar").empty());
}

TEST_F(ProfileTest, DeletionAnsweredNoChangesNothing) {
    open_profile();
    dialogs.queue_answer(false);
    QTest::mouseClick(delete_button(), Qt::LeftButton);
    ASSERT_TRUE(test::wait_for_posted(*app));
    const std::vector<test::RecordedDialog> expected{
        {"question", "Удаление аккаунта",
         "Вы точно хотите удалить аккаунт?\nЭто действие нельзя отменить!"}};
    EXPECT_EQ(dialogs.dialogs(), expected);
    EXPECT_EQ(delete_button()->text(), "Удалить аккаунт");
    EXPECT_TRUE(delete_button()->isEnabled());
    EXPECT_TRUE(requests("DELETE", "/users/me/").empty());
}

TEST_F(ProfileTest, DeletionAnsweredYesEndsOnTheLoginScreenSignedOut) {
    delete_handler = test::held(gate, reply(204, ""));
    open_profile();
    dialogs.queue_answer(true);
    QTest::mouseClick(delete_button(), Qt::LeftButton);
    EXPECT_EQ(delete_button()->text(), "⏳ Удаление...");
    EXPECT_FALSE(delete_button()->isEnabled());
    gate.release();
    ASSERT_TRUE(test::wait_until([&] { return app->findChild<QPushButton*>("login_button"); }));
    ASSERT_TRUE(test::wait_for_posted(*app));

    EXPECT_EQ(dialogs.dialogs().back(), (test::RecordedDialog{"info", "Готово", "Аккаунт удалён"}));
    const auto lines = console.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), SIGN_OUT_LINE.toStdString()), 1);
    EXPECT_TRUE(state::user().is_null());
    EXPECT_EQ(requests("DELETE", "/users/me/").size(), 1u);
    EXPECT_EQ(app->findChild<QFrame*>("profile_container"), nullptr);
}

TEST_F(ProfileTest, RefusedDeletionRestoresTheButton) {
    delete_handler = reply_json(403, {{"detail", "Администратора удалить нельзя"}});
    open_profile();
    dialogs.queue_answer(true);
    QTest::mouseClick(delete_button(), Qt::LeftButton);
    ASSERT_TRUE(wait_for_shown(2));
    const QString error =
        QString::fromStdString(error_text("403 Client Error: Forbidden", "/users/me/"));
    EXPECT_EQ(dialogs.dialogs().back(), (test::RecordedDialog{"error", "Ошибка", error}));
    EXPECT_EQ(delete_button()->text(), "Удалить аккаунт");
    EXPECT_TRUE(delete_button()->isEnabled());
    EXPECT_FALSE(state::user().is_null());
}

TEST_F(ProfileTest, DeleteButtonTurnsRedUnderThePointerInEveryState) {
    open_profile();
    QPushButton* button = delete_button();
    auto hover = [button](QEvent::Type type) {
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), button->mapToGlobal(QPointF(5, 5)));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(button, type == QEvent::Enter ? &enter : &leave);
    };
    for (bool enabled : {true, false}) {
        button->setEnabled(enabled);
        EXPECT_EQ(test::background_of(button), QColor(Styles::BTN));
        EXPECT_TRUE(test::shows_color(button, QColor(Styles::FG)));
        hover(QEvent::Enter);
        EXPECT_EQ(test::background_of(button), QColor("#B71C1C")) << "enabled " << enabled;
        EXPECT_TRUE(test::shows_color(button, Qt::white));
        hover(QEvent::Leave);
        EXPECT_EQ(test::background_of(button), QColor(Styles::BTN));
    }
}

TEST_F(ProfileTest, FailedLoadSaysSoAndLeavesTheContainerEmpty) {
    me_handler = reply(500, "{}");
    open_profile();
    ASSERT_TRUE(wait_for_shown(1));
    EXPECT_EQ(
        dialogs.dialogs(),
        (std::vector<test::RecordedDialog>{{"error", "Ошибка", "Не удалось загрузить профиль"}}));
    EXPECT_EQ(caption("ID:"), nullptr);
    EXPECT_EQ(change_button(), nullptr);
}

TEST_F(ProfileTest, LeavingBeforeTheAccountArrivesShowsNothing) {
    // The first visit gets the account, the second a failure, each once its gate opens.
    std::atomic<int> answered{0};
    me_handler = [&](const auto& req, auto& res) {
        if (answered == 0) {
            gate.wait();
            reply_json(200, ACCOUNT)(req, res);
        } else {
            second_gate.wait();
            reply(500, "{}")(req, res);
        }
        ++answered;
    };
    open_signed_in();
    for (test::Gate* held : {&gate, &second_gate}) {
        const int visit = held == &gate ? 1 : 2;
        app->profile_screen();
        ASSERT_TRUE(test::wait_until([&] {
            return requests("GET", "/users/me/").size() == static_cast<std::size_t>(visit);
        }));
        app->library_screen();
        held->release();
        ASSERT_TRUE(test::wait_until([&] { return answered == visit; }));
        // The answer has gone out; give the worker time to post what it would show.
        QTest::qWait(300);
        ASSERT_TRUE(test::wait_for_posted(*app));
        EXPECT_EQ(caption("ID:"), nullptr) << "visit " << visit;
        EXPECT_EQ(dialogs.count(), 0u) << "visit " << visit;
    }
}

TEST_F(ProfileTest, BackLeadsToTheLibrary) {
    open_profile();
    app->findChild<QWidget*>("navbar")->findChild<QPushButton*>()->click();
    EXPECT_EQ(app->findChild<QFrame*>("profile_container"), nullptr);
    EXPECT_NE(caption("Библиотека"), nullptr);
}

TEST_F(ProfileTest, ScreenshotWithTheCachedAvatar) {
    write_picture("cache/150x150_marina.png", AVATAR_COLOUR, AVATAR_SIZE);
    open_profile();
    EXPECT_TRUE(test::is_colour(test::centre_of(avatar()->pixmap()), AVATAR_COLOUR));
    QCursor::setPos(app->mapToGlobal(QPoint(5, app->height() - 5)));
    QTest::qWait(200);
    EXPECT_TRUE(test::save_screenshot(app.data(), "profile"));
}

}  // namespace
}  // namespace zuvek
