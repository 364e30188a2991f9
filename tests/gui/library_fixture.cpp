#include "library_fixture.h"

#include <QLabel>
#include <algorithm>
#include <set>

#include "app/state.h"
#include "core/api.h"
#include "core/game_registry.h"
#include "gui_support/ui_wait.h"
#include "gui_support/widget_look.h"
#include "support/files.h"
#include "support/zip_builder.h"

namespace zuvek::test {

namespace fs = std::filesystem;

void LibraryFixture::SetUp() {
    open_window();
    state::set_user({{"username", "player"}});
    api::set_token("token-1");
}

void LibraryFixture::TearDown() {
    server.release();
    WindowTest::TearDown();
    state::reset();
    api::set_token(std::nullopt);
}

void LibraryFixture::show_library() {
    app->library_screen();
    const bool settled = wait_until([this] {
        if (shows_visible_label("Библиотека пуста") || !cards().empty()) {
            const auto all = cards();
            return std::none_of(all.begin(), all.end(), [](QFrame* card) {
                return card->findChild<QPushButton*>()->text() == "🔍 Проверка...";
            });
        }
        return false;
    });
    ASSERT_TRUE(settled) << "the library did not settle";
    ASSERT_TRUE(wait_for_posted(*app));
}

void LibraryFixture::install_locally(const std::string& title, const std::string& recorded_version,
                                     const std::map<std::string, std::string>& files) {
    const fs::path folder = game_registry::_get_game_dir(title);
    fs::create_directories(folder);
    for (const auto& [name, content] : files)
        write_file(folder / name, content);
    if (!recorded_version.empty())
        game_registry::save_installed_version(title, recorded_version);
}

QScrollArea* LibraryFixture::canvas() const {
    return app->findChild<QScrollArea*>("library_canvas");
}

std::vector<QFrame*> LibraryFixture::cards() const {
    const auto found = app->findChildren<QFrame*>("library_card");
    return {found.begin(), found.end()};
}

QStringList LibraryFixture::card_titles() const {
    QStringList titles;
    for (QFrame* each : cards())
        titles << read_text(each->findChild<QLabel*>("library_card_title"));
    return titles;
}

QFrame* LibraryFixture::card(const QString& title) const {
    for (QFrame* each : cards()) {
        if (read_text(each->findChild<QLabel*>("library_card_title")) == title)
            return each;
    }
    return nullptr;
}

QPushButton* LibraryFixture::status_button(const QString& title) const {
    QFrame* found = card(title);
    return found ? found->findChild<QPushButton*>("library_status_button") : nullptr;
}

bool LibraryFixture::wait_for_status(const QString& title, const QString& text) const {
    return wait_until([&] {
        QPushButton* button = status_button(title);
        return button && button->text() == text;
    });
}

int LibraryFixture::column_count() const {
    std::set<int> columns;
    for (QFrame* each : cards())
        columns.insert(each->mapTo(canvas()->widget(), QPoint()).x());
    return static_cast<int>(columns.size());
}

}  // namespace zuvek::test
