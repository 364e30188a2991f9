#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "app/components/button.h"
#include "app/components/card.h"
#include "app/components/container.h"
#include "app/components/label.h"
#include "app/components/navbar.h"
#include "app/components/scrolling.h"
#include "app/launcher.h"
#include "app/screens/submissions.h"
#include "app/styles.h"
#include "app/utils/cache.h"
#include "app/utils/image_loader.h"
#include "app/utils/screen_loader.h"
#include "core/api.h"

// The developer dashboard: the developer's published games and pending submissions.
namespace zuvek::screens::submissions {
namespace {

constexpr FontStyle FONT_CARD_TITLE{"Arial", 11, true};
constexpr FontStyle FONT_HEADING{"Arial", 10, true};
constexpr FontStyle FONT_DOT{"Arial", 20, false};
constexpr FontStyle FONT_EDIT_BUTTON{"Arial", 9, false};
const QSize COVER_SIZE(60, 60);
constexpr int CARD_INNER_SPACE = 15;
constexpr int CARD_BORDER = 1;

label::ServerText card_title(const std::string& title, const std::string& version) {
    return label::server(QString::fromStdString(title)) + " (v" +
           label::server(QString::fromStdString(version)) + ")";
}

std::vector<api::SubmissionRecord> pending_only(std::vector<api::SubmissionRecord> submissions) {
    std::erase_if(submissions, [](const api::SubmissionRecord& submission) {
        return submission.status != "pending" && submission.status != "Ожидает";
    });
    return submissions;
}

struct DashboardData {
    std::vector<api::GameRecord> live_games;
    std::vector<api::SubmissionRecord> pending_subs;
};

void load_dashboard_data_threaded(Launcher& app, QWidget* container, QLabel* loading_lbl) {
    using screen_loader::Failure;
    screen_loader::load_threaded(
        app, container, loading_lbl,
        [] {
            auto live_games = api::get_my_published_games();
            return DashboardData{std::move(live_games), pending_only(api::get_my_submissions())};
        },
        [](Launcher& app, QWidget* shown, QLabel* label, const DashboardData& data) {
            draw_dashboard(app, shown, label, data.live_games, data.pending_subs);
        },
        {Failure::Label::remove, "Ошибка загрузки", Failure::Dialog::always});
}

class WheelScroll : public QObject {
  public:
    explicit WheelScroll(QScrollArea* canvas) : QObject(canvas), canvas_(canvas) {
        canvas->viewport()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::Wheel)
            return false;
        _on_mousewheel(*static_cast<QWheelEvent*>(event), canvas_);
        return true;
    }

  private:
    QPointer<QScrollArea> canvas_;
};

// The list's scrolling area. The inner frame keeps the width of its widest row.
QVBoxLayout* add_scrolling_area(QWidget* container) {
    auto* inner = new QWidget;
    inner->setObjectName("dashboard_inner");
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->setSizeConstraint(QLayout::SetFixedSize);
    QScrollArea* canvas = scrolling::create_canvas(container, "dashboard_canvas", inner,
                                                   Qt::ScrollBarAlwaysOn, false);
    new WheelScroll(canvas);
    // Before the closing stretch, which then gives up its room to the list.
    auto* content = qobject_cast<QVBoxLayout*>(container->layout());
    content->insertWidget(content->count() - 1, canvas, 1);
    return rows;
}

void add_heading(QWidget* inner, QVBoxLayout* rows, const QString& text, const QString& color,
                 int space_above) {
    QLabel* heading = label::create(inner, text, color, FONT_HEADING);
    heading->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    rows->addSpacing(space_above);
    rows->addWidget(heading);
    rows->addSpacing(5);
}

// The dot before a card's title shows the game's state in its colour; screen readers read
// the state instead of the glyph.
struct Dot {
    const char* color;
    const char* meaning;
};
constexpr Dot PUBLISHED_DOT{"#4CAF50", "Опубликована"};
constexpr Dot PENDING_DOT{"#FFC107", "На модерации"};

// The card of the game `title` with its dot; the caller adds the rest of the row, whose parent
// is the card.
QHBoxLayout* add_card(QWidget* inner, QVBoxLayout* rows, const Dot& dot, const std::string& title) {
    QFrame* card = card::create(inner, "dashboard_card", QString::fromStdString(title));
    card->setStyleSheet(
        QStringLiteral("QFrame#dashboard_card { background-color: %1; }").arg(Styles::CARD));
    auto* row = new QHBoxLayout(card);
    const int margin = CARD_INNER_SPACE + CARD_BORDER;
    row->setContentsMargins(margin, margin, margin, margin);
    row->setSpacing(0);
    QLabel* dot_label = label::create(card, "●", dot.color, FONT_DOT, Styles::CARD);
    dot_label->setAccessibleName(dot.meaning);
    row->addWidget(dot_label);
    row->addSpacing(10);
    rows->addSpacing(5);
    rows->addWidget(card);
    rows->addSpacing(5);
    return row;
}

void add_card_title(QHBoxLayout* row, const label::ServerText& text) {
    QLabel* title =
        label::create_elided(row->parentWidget(), text, Styles::FG, FONT_CARD_TITLE, Styles::CARD);
    title->setObjectName("card_title");
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(title, 1);
}

void add_cover(QHBoxLayout* row, const std::string& cover_path, const std::string& title) {
    QPixmap picture;
    try {
        picture = cache::get_photo_image(cover_path, COVER_SIZE);
    } catch (const std::exception&) {
        return;
    }
    QLabel* cover = label::create(row->parentWidget(), {}, Styles::FG, Styles::FONT, Styles::CARD);
    cover->setObjectName("card_cover");
    cover->setAccessibleName(image_loader::cover_name(title));
    cover->setPixmap(picture);
    cover->setFixedSize(COVER_SIZE);
    row->addWidget(cover);
    row->addSpacing(10);
}

QPushButton* create_update_button(QWidget* card, std::function<void()> command) {
    QPushButton* update_btn = button::create_plain(card, "✏ Обновить", "#2196F3", "white", 1, 0,
                                                   FONT_EDIT_BUTTON.qfont());
    update_btn->setObjectName("update_game_button");
    QObject::connect(update_btn, &QPushButton::clicked, update_btn, std::move(command));
    return update_btn;
}

void add_published_card(Launcher& app, QWidget* inner, QVBoxLayout* rows,
                        const api::GameRecord& game) {
    QHBoxLayout* row = add_card(inner, rows, PUBLISHED_DOT, game.title);
    if (game.cover_path && !game.cover_path->empty())
        add_cover(row, *game.cover_path, game.title);
    add_card_title(row, card_title(game.title, game.version));
    row->addSpacing(10);
    row->addWidget(create_update_button(
        row->parentWidget(), [&app, edit_data = submissions_manager::edit_data_from(game)] {
            render_form(app, edit_data);
        }));
    card::describe_buttons(static_cast<QFrame*>(row->parentWidget()));
}

void add_pending_card(QWidget* inner, QVBoxLayout* rows, const api::SubmissionRecord& submission) {
    add_card_title(add_card(inner, rows, PENDING_DOT, submission.title),
                   card_title(submission.title, submission.version));
}

}  // namespace

void render(Launcher& app) {
    render_dashboard(app);
}

void render_dashboard(Launcher& app) {
    app.clear();
    navbar::render(app, true, QStringLiteral("Центр разработчика"));
    QFrame* container = container::add(app, "dashboard_content");
    auto* content = qobject_cast<QVBoxLayout*>(container->layout());

    QPushButton* propose =
        button::create(container, "+ Предложить игру", [&app] { render_form(app); });
    propose->setObjectName("propose_button");
    content->addWidget(propose, 0, Qt::AlignHCenter);
    content->addSpacing(10);
    content->addWidget(label::create(container, "Ваши игры", Styles::ACCENT, Styles::FONT), 0,
                       Qt::AlignHCenter);
    content->addSpacing(20);

    QLabel* loading_lbl = container::add_message(container, "Загрузка данных разработчика...");
    loading_lbl->setObjectName("loading_label");
    content->addStretch();

    load_dashboard_data_threaded(app, container, loading_lbl);
}

void draw_dashboard(Launcher& app, QWidget* container, QLabel* loading_lbl,
                    const std::vector<api::GameRecord>& live_games,
                    const std::vector<api::SubmissionRecord>& pending_subs) {
    delete loading_lbl;
    QVBoxLayout* rows = add_scrolling_area(container);
    QWidget* inner = rows->parentWidget();
    if (!live_games.empty()) {
        add_heading(inner, rows, "Опубликованные игры:", "#888888", 0);
        for (const auto& game : live_games)
            add_published_card(app, inner, rows, game);
    }
    if (!pending_subs.empty()) {
        add_heading(inner, rows, "На модерации:", "#FFC107", 20);
        for (const auto& submission : pending_subs)
            add_pending_card(inner, rows, submission);
    }
}

void _on_mousewheel(const QWheelEvent& event, QScrollArea* canvas) {
    scrolling::scroll_one_unit(canvas, event);
}

}  // namespace zuvek::screens::submissions
