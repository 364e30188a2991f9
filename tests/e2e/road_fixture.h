#pragma once

#include <QString>

#include <filesystem>
#include <string>

#include "e2e/store_process.h"
#include "gui_support/screen_test.h"

class QFrame;
class QPushButton;

namespace zuvek::test {

// The launcher window against the real store server program, started on a data folder of its
// own for every test, so that a failing step does not leave its traces to the next one.
class RoadTest : public WindowTest {
  protected:
    // The visible button with exactly this text, or nullptr.
    QPushButton* visible_button(const QString& text) const;
    // Waits for a visible, enabled button with this text and clicks it as a user would.
    bool click_text(const QString& text);
    // Waits until a visible widget named `object_name` is on the screen.
    bool wait_for_screen(const char* object_name);

    // Signs in on the login screen, which must be showing, and waits for the library screen.
    void sign_in(const QString& login, const QString& password);
    // A confirmed account made through the server's own interface, code from its outbox.
    void create_account(const std::string& email, const std::string& username,
                        const std::string& password);

    // The visible card named `card_name` whose title label named `title_name` reads `title`.
    QFrame* card(const char* card_name, const char* title_name, const QString& title) const;
    // The button named `button_name` on that card; waits for the card to be drawn.
    QPushButton* card_button(const char* card_name, const char* title_name, const QString& title,
                             const char* button_name);
    // The status button of the library card of `title`.
    QPushButton* library_button(const QString& title);
    // Waits until that button reads `text` and is enabled, its work done.
    bool library_button_reads(const QString& title, const QString& text);

    std::string debug_log() const;

    StoreProcess store;
    UseServer use_store{store.origin(), store.ca_file()};
};

std::string read_text(const std::filesystem::path& file);

}  // namespace zuvek::test
