#include "e2e/road_fixture.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <fstream>
#include <sstream>

#include "app/state.h"
#include "core/api.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"

namespace zuvek::test {

QPushButton* RoadTest::visible_button(const QString& text) const {
    for (QPushButton* candidate : app->findChildren<QPushButton*>()) {
        if (candidate->isVisible() && candidate->text() == text)
            return candidate;
    }
    return nullptr;
}

bool RoadTest::click_text(const QString& text) {
    const bool usable = wait_until([&] {
        const QPushButton* target = visible_button(text);
        return target && target->isEnabled();
    });
    EXPECT_TRUE(usable) << "no usable button " << text.toStdString();
    if (usable)
        QTest::mouseClick(visible_button(text), Qt::LeftButton);
    return usable;
}

bool RoadTest::wait_for_screen(const char* object_name) {
    return wait_until([&] {
        const QWidget* screen = app->findChild<QWidget*>(object_name);
        return screen && screen->isVisible();
    });
}

void RoadTest::sign_in(const QString& login, const QString& password) {
    ASSERT_TRUE(wait_for_screen("login_entry"));
    entry("login_entry")->clear();
    type_into("login_entry", login);
    entry("password_entry")->clear();
    type_into("password_entry", password);
    click("login_button");
    // The sign-in button changes its text long before the library is stored and shown.
    ASSERT_TRUE(wait_for_screen("library_body")) << testing::PrintToString(dialogs.dialogs());
    ASSERT_EQ(QString::fromStdString(state::user().value("username", "")).toLower(),
              login.toLower());
}

void RoadTest::create_account(const std::string& email, const std::string& username,
                              const std::string& password) {
    api::register_(email, username, password);
    api::verify_email(email, store.mailed_code(email));
}

QFrame* RoadTest::card(const char* card_name, const char* title_name, const QString& title) const {
    for (QFrame* candidate : app->findChildren<QFrame*>(card_name)) {
        const QLabel* label = candidate->findChild<QLabel*>(title_name);
        if (candidate->isVisible() && label && read_text(label) == title)
            return candidate;
    }
    return nullptr;
}

QPushButton* RoadTest::card_button(const char* card_name, const char* title_name,
                                   const QString& title, const char* button_name) {
    const bool drawn = wait_until([&] { return card(card_name, title_name, title) != nullptr; });
    EXPECT_TRUE(drawn) << "no card " << title.toStdString();
    return drawn ? card(card_name, title_name, title)->findChild<QPushButton*>(button_name)
                 : nullptr;
}

QPushButton* RoadTest::library_button(const QString& title) {
    return card_button("library_card", "library_card_title", title, "library_status_button");
}

bool RoadTest::library_button_reads(const QString& title, const QString& text) {
    return wait_until([&] {
        const QPushButton* target = library_button(title);
        return target && target->text() == text && target->isEnabled();
    });
}

std::string RoadTest::debug_log() const {
    return read_text("library/launcher_debug.log");
}

std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace zuvek::test
