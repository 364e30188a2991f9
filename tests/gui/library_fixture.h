#pragma once

#include <QFrame>
#include <QPushButton>
#include <QScrollArea>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "gui_support/screen_test.h"
#include "library_server.h"

namespace zuvek::test {

// A signed-in window in a fresh working folder, talking to its own LibraryServer.
class LibraryFixture : public WindowTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Shows the library screen and waits until every card's status has settled.
    void show_library();
    // An installed game: its folder with `files` (name → content) and, unless empty, a record.
    void install_locally(const std::string& title, const std::string& recorded_version,
                         const std::map<std::string, std::string>& files = {});

    QScrollArea* canvas() const;
    std::vector<QFrame*> cards() const;
    QStringList card_titles() const;
    QFrame* card(const QString& title) const;
    QPushButton* status_button(const QString& title) const;
    // Waits until the card of `title` has a button reading `text` (after a redraw, a new one).
    bool wait_for_status(const QString& title, const QString& text) const;
    // The number of distinct columns the cards stand in.
    int column_count() const;

    LibraryServer server;
};

}  // namespace zuvek::test
