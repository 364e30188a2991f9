#include <gtest/gtest.h>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <memory>

#include "app/launcher.h"
#include "app/state.h"
#include "e2e/store_process.h"
#include "gui_support/dialog_recorder.h"
#include "gui_support/keyboard.h"
#include "gui_support/qt_print.h"
#include "gui_support/ui_wait.h"
#include "support/https_server.h"

namespace zuvek {
namespace {

// The launcher as a person uses it, against the real store server program over real HTTPS.
class RoadTest : public ::testing::Test {
  protected:
    // The visible button with exactly this text, or nullptr.
    QPushButton* button(const QString& text) const {
        for (auto* b : app->findChildren<QPushButton*>())
            if (b->isVisible() && b->text() == text)
                return b;
        return nullptr;
    }

    bool shows_text(const QString& text) const {
        for (auto* label : app->findChildren<QLabel*>())
            if (label->isVisible() && label->text() == text)
                return true;
        return false;
    }

    void sign_in(const QString& login, const QString& password) {
        auto* login_entry = app->findChild<QLineEdit*>("login_entry");
        auto* password_entry = app->findChild<QLineEdit*>("password_entry");
        ASSERT_TRUE(login_entry && password_entry);
        login_entry->setFocus();
        login_entry->clear();
        test::type_text(login_entry, login);
        password_entry->setFocus();
        password_entry->clear();
        test::type_text(password_entry, password);
        button("Войти")->click();
        ASSERT_TRUE(test::wait_until([&] { return !state::user().is_null(); }));
    }

    test::StoreProcess store;
    test::UseServer use_store{store.origin(), store.ca_file()};
    test::TempWorkDir work_dir;
    test::ConsoleCapture console;
    test::DialogRecorder dialogs;
    std::unique_ptr<Launcher> app = [] {
        auto window = std::make_unique<Launcher>();
        window->show();
        return window;
    }();
};

TEST_F(RoadTest, TheDemoPlayerSignsInAndReachesTheLibrary) {
    ASSERT_TRUE(test::wait_until([&] { return shows_text("Лаунчер актуален (v1.0.74)"); }));
    sign_in("player", "player123");
    // The library is stored after the user and before the library screen is posted; the
    // sign-in button is gone earlier, as soon as it reads "⏳ Вход...".
    ASSERT_TRUE(test::wait_until([&] { return app->findChild<QWidget*>("library_body"); }));
    EXPECT_EQ(state::user().value("username", ""), "player");
    EXPECT_FALSE(state::games().empty());
    EXPECT_EQ(dialogs.count(), 0u);
}

}  // namespace
}  // namespace zuvek
