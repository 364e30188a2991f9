#include "app/components/navbar.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>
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
constexpr int TITLE_GAP = 15;
// What a button may give up of its side padding, on each side, before the title is shortened.
constexpr int PADDING_GIVE = 10;

// The bar's row: the title at the left and the buttons against the right edge, from left to
// right. Where the row is too narrow for all of them, the buttons first give up part of their
// side padding, and only then is the title shortened; the row never asks for more room than the
// narrowed buttons need, so a long title cannot widen the window.
class BarLayout : public QLayout {
  public:
    explicit BarLayout(QWidget* bar) : QLayout(bar) { setContentsMargins(0, 0, 0, 0); }
    ~BarLayout() override {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }

    void addItem(QLayoutItem* item) override { items_.append(item); }
    int count() const override { return static_cast<int>(items_.size()); }
    QLayoutItem* itemAt(int index) const override { return items_.value(index); }
    QLayoutItem* takeAt(int index) override {
        return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
    }

    QSize sizeHint() const override {
        return {title_hint() + 2 * TITLE_GAP + buttons_width(0), height()};
    }
    QSize minimumSize() const override {
        return {2 * TITLE_GAP + buttons_width(PADDING_GIVE), height()};
    }

    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        if (items_.isEmpty())
            return;
        const int title_room = rect.width() - 2 * TITLE_GAP - buttons_width(PADDING_GIVE);
        const int title = std::clamp(title_room, 0, title_hint());
        items_.front()->setGeometry(QRect(rect.x() + TITLE_GAP, rect.y(), title, rect.height()));

        // Shared out from the rightmost button on, a pixel more to the first ones.
        int give_back = std::clamp(title_room - title, 0, 2 * PADDING_GIVE * (count() - 1));
        int right = rect.x() + rect.width();
        for (int i = count() - 1; i > 0; --i) {
            const QSize hint = items_[i]->sizeHint();
            const int back = give_back / i;
            give_back -= back;
            const int width = hint.width() - 2 * PADDING_GIVE + back;
            right -= BUTTON_GAP + width;
            items_[i]->setGeometry(
                QRect(right, rect.y() + (rect.height() - hint.height()) / 2, width, hint.height()));
            right -= BUTTON_GAP;
        }
    }

  private:
    // The first item is the title, the others are the buttons from left to right.
    int title_hint() const { return items_.isEmpty() ? 0 : items_.front()->sizeHint().width(); }
    // The buttons with their gaps, each `give` px narrower on either side than it asks to be.
    int buttons_width(int give) const {
        int width = 0;
        for (qsizetype i = 1; i < items_.size(); ++i)
            width += 2 * BUTTON_GAP + items_[i]->sizeHint().width() - 2 * give;
        return width;
    }
    int height() const {
        int height = 0;
        for (const QLayoutItem* item : items_)
            height = std::max(height, item->sizeHint().height());
        return height;
    }

    QList<QLayoutItem*> items_;
};

label::ServerText default_title() {
    return "Библиотека — " +
           label::server(QString::fromStdString(api::sign_in_username(state::user())));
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
    const label::ServerText title_text =
        !title && !show_back ? default_title() : label::ServerText(title.value_or(QString()));
    render_strip(app, title_text,
                 show_back ? std::vector<BarButton>{{"Назад", [&app] { app.library_screen(); }}}
                           : full_bar_buttons(app, active_page));
}

void render_strip(Launcher& app, const label::ServerText& title,
                  const std::vector<BarButton>& buttons) {
    auto* bar = new QFrame(&app);
    bar->setObjectName("navbar");
    bar->setStyleSheet(QStringLiteral("QFrame#navbar { background-color: %1; }").arg(Styles::BG));
    auto* row = new BarLayout(bar);
    QLabel* title_label = label::create_elided(bar, title, "#4CAF50", Styles::FONT_BIG);
    title_label->setObjectName("navbar_title");
    row->addWidget(title_label);
    for (auto it = buttons.rbegin(); it != buttons.rend(); ++it)
        row->addWidget(button::create(bar, it->text, it->action));
    app.add_to_screen(bar, 10, 10, {});
}

}  // namespace zuvek::navbar
