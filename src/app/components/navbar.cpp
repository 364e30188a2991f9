#include "app/components/navbar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <vector>

#include "app/components/button.h"
#include "app/components/label.h"
#include "app/launcher.h"
#include "app/state.h"
#include "app/styles.h"
#include "core/records.h"

namespace zuvek::navbar {
namespace {

constexpr int BUTTON_GAP = 5;

QString default_title() {
    return "Библиотека — " + QString::fromStdString(api::sign_in_username(state::user()));
}

// Leaving the account must never fail from the bar: whatever goes wrong, the user stays put.
void sign_out(Launcher& app) {
    try {
        app.logout();
    } catch (...) {
    }
}

// Right to left: the first button is the rightmost one.
std::vector<BarButton> full_bar_buttons(Launcher& app, const std::optional<QString>& active_page) {
    std::vector<BarButton> buttons{
        {"Профиль", [&app] { app.profile_screen(); }},
        {"Разработчикам", [&app] { app.submission_screen(); }},
    };
    if (active_page != QStringLiteral("library"))
        buttons.push_back({"Библиотека", [&app] { app.library_screen(); }});
    buttons.push_back({"Магазин", [&app] { app.store_screen(); }});
    buttons.push_back({"Выйти", [&app] { sign_out(app); }});
    if (state::is_admin())
        buttons.push_back({"Админка", [&app] { app.admin_screen(); }});
    return buttons;
}

}  // namespace

void render(Launcher& app, bool show_back, std::optional<QString> title,
            std::optional<QString> active_page) {
    const QString title_text = !title && !show_back ? default_title() : title.value_or(QString());
    render_strip(app, title_text,
                 show_back ? std::vector<BarButton>{{"Назад", [&app] { app.library_screen(); }}}
                           : full_bar_buttons(app, active_page));
}

void render_strip(Launcher& app, const QString& title, const std::vector<BarButton>& buttons) {
    auto* bar = new QFrame(&app);
    bar->setObjectName("navbar");
    bar->setStyleSheet(QStringLiteral("QFrame#navbar { background-color: %1; }").arg(Styles::BG));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    QLabel* title_label = label::create(bar, title, "#4CAF50", Styles::FONT_BIG);
    title_label->setObjectName("navbar_title");
    // A long title gives way to the buttons instead of widening the window past its size.
    title_label->setMinimumWidth(1);
    row->addSpacing(15);
    row->addWidget(title_label);
    row->addSpacing(15);
    row->addStretch();

    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it) {
        row->addSpacing(BUTTON_GAP);
        row->addWidget(button::create(bar, it->text, it->action));
        row->addSpacing(BUTTON_GAP);
    }
    app.add_to_screen(bar, 10, 10, {});
}

}  // namespace zuvek::navbar
