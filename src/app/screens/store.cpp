#include "app/screens/store.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/components/button.h"
#include "app/components/card.h"
#include "app/components/container.h"
#include "app/components/label.h"
#include "app/components/navbar.h"
#include "app/components/scrolling.h"
#include "app/launcher.h"
#include "app/post_to.h"
#include "app/state.h"
#include "app/styles.h"
#include "app/utils/errors.h"
#include "app/utils/image_loader.h"
#include "app/utils/screen_loader.h"
#include "core/api.h"
#include "core/console.h"
#include "core/http/client.h"
#include "core/worker.h"

namespace zuvek::screens::store {
namespace {

using api::GameRecord;

constexpr int CARD_WIDTH = 280;
constexpr int CARD_GAP = 10;
constexpr int TITLE_WRAP = 230;
const QSize COVER_SIZE(250, 180);
constexpr int WHEEL_NOTCH = 120;

constexpr const char* BUY_TEXT = "Купить";
constexpr const char* BUYING_BG = "#555555";
constexpr const char* OWNED_BG = "#888888";
constexpr const char* ALREADY_OWNED = "уже в библиотеке";
const std::string COVER_FAILURE = "[Store UI] Ошибка создания лейбла обложки: ";

bool is_owned(long long game_id, const std::vector<GameRecord>& library) {
    return std::any_of(library.begin(), library.end(),
                       [game_id](const GameRecord& owned) { return owned.id == game_id; });
}

// The drawing's grid in its canvas: the cards in catalogue order (the drawing's
// `_widgets_cache`), laid out in as many 280 px columns as the canvas is wide, and the wheel,
// which scrolls the grid wherever the pointer is in the window. It is a child of the canvas, so
// the application-wide wheel handling ends with the drawing instead of outliving it.
class CardGrid : public QObject {
  public:
    CardGrid(QScrollArea* canvas, QWidget* cards_frame)
        : QObject(canvas),
          canvas_(canvas),
          viewport_(canvas->viewport()),
          grid_(new card::GridLayout(cards_frame)) {
        grid_->setContentsMargins(CARD_GAP, CARD_GAP, CARD_GAP, CARD_GAP);
        grid_->setSpacing(2 * CARD_GAP);
        // The frame keeps the grid's natural size: extra width stays empty at the right.
        grid_->setSizeConstraint(QLayout::SetFixedSize);
        viewport_->installEventFilter(this);
        qApp->installEventFilter(this);
    }

    // The widget the next card is made in.
    QWidget* parent_for_next_card() { return grid_->parent_for_next_card(); }
    void add_card(QFrame* card) { widgets_cache_.emplace_back(card); }

    void _reflow_cards(int width) {
        const int columns = std::max(1, width / CARD_WIDTH);
        if (columns == columns_)
            return;
        columns_ = columns;
        grid_->clear_cells();
        for (std::size_t i = 0; i < widgets_cache_.size(); ++i) {
            const int index = static_cast<int>(i);
            grid_->place(widgets_cache_[i], index / columns, index % columns);
        }
    }

    void on_resize() {
        canvas_->verticalScrollBar()->setSingleStep(scrolling::unit(*canvas_));
        _reflow_cards(viewport_->width());
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == viewport_ && event->type() == QEvent::Resize)
            on_resize();
        if (event->type() == QEvent::Wheel)
            return _on_mousewheel(watched, static_cast<QWheelEvent&>(*event));
        return false;
    }

  private:
    // A notch of 120 scrolls one unit (a tenth of the visible height) against the wheel's
    // direction; the quotient is truncated, so smaller deltas scroll nothing. On X11 the wheel's
    // buttons 4 and 5 arrive here as such notches.
    bool _on_mousewheel(QObject* watched, const QWheelEvent& event) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (!canvas_ || !target || target->window() != canvas_->window())
            return false;
        scrolling::scroll_units(*canvas_, -(event.angleDelta().y() / WHEEL_NOTCH));
        return true;
    }

    QPointer<QScrollArea> canvas_;
    QWidget* viewport_;
    card::GridLayout* grid_;
    std::vector<QPointer<QFrame>> widgets_cache_;
    int columns_ = 0;
};

// The buy button's looks: "Купить", then owned and while buying.
constexpr const char* OWNED = "owned";
constexpr const char* BUYING = "buying";
const button::PlainLooks BUY_LOOKS{"white",
                                   {{"", Styles::ACCENT}, {OWNED, OWNED_BG}, {BUYING, BUYING_BG}}};

void add_spaced(QVBoxLayout* column, QWidget* widget, int above, int below) {
    column->addSpacing(above);
    column->addWidget(widget, 0, Qt::AlignHCenter);
    column->addSpacing(below);
}

// The cover shows the shared placeholder until its card comes near the view.
void add_cover(QFrame* card, QVBoxLayout* column, const GameRecord& game,
               const QPixmap& placeholder, image_loader::CoversNearView& covers) {
    QLabel* cover_label = label::create_in_card(card, {}, Styles::FG, Styles::FONT);
    cover_label->setObjectName("store_cover");
    cover_label->setAccessibleName(image_loader::cover_name(game.title));
    // As large as its picture, whichever it shows: a swapped cover changes nothing around it.
    cover_label->setFixedSize(COVER_SIZE);
    cover_label->setPixmap(placeholder);
    covers.add(*cover_label, game.cover_path, COVER_FAILURE);
    add_spaced(column, cover_label, 10, 10);
}

QPushButton* create_buy_button(Launcher& app, QFrame* card, long long game_id, bool owned) {
    QPushButton* buy = button::create_plain_painted(card, BUY_TEXT, BUY_LOOKS, 2, 20);
    buy->setObjectName("buy_button");
    if (owned) {
        buy->setText("Куплено");
        button::set_look(buy, OWNED);
        buy->setEnabled(false);
        return buy;
    }
    QObject::connect(buy, &QPushButton::clicked, buy,
                     [&app, game_id, buy] { instant_buy(app, game_id, buy); });
    return buy;
}

// `placeholder` is null when covers cannot be set up at all: the card has none.
QFrame* build_card(Launcher& app, QWidget* parent, const GameRecord& game, bool owned,
                   const QPixmap& placeholder, image_loader::CoversNearView& covers) {
    QFrame* card = card::create_in_grid(parent, "store_card", QString::fromStdString(game.title));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    if (!placeholder.isNull())
        add_cover(card, column, game, placeholder, covers);

    QLabel* title = card::create_title(card, QString::fromStdString(game.title), TITLE_WRAP);
    title->setObjectName("card_title");
    add_spaced(column, title, 5, 5);

    QLabel* price = label::create_in_card(card, QString::number(*game.price) + " ₽",
                                          Styles::ACCENT, Styles::FONT_BIG);
    price->setObjectName("card_price");
    add_spaced(column, price, 0, 10);

    auto* button_row = new QHBoxLayout;
    button_row->setContentsMargins(10, 0, 10, 0);
    button_row->addWidget(create_buy_button(app, card, game.id, owned));
    column->addLayout(button_row);
    column->addSpacing(10);
    // A card stretched to its row's height keeps the extra space below its button.
    column->addStretch();
    card::describe_buttons(card);
    return card;
}

// Its scroll bar shows only while the cards are taller than the view.
QScrollArea* create_canvas(QFrame* container, QWidget* cards_frame) {
    QScrollArea* canvas = scrolling::create_canvas(container, "store_canvas", cards_frame,
                                                   Qt::ScrollBarAsNeeded, false);
    container->layout()->addWidget(canvas);
    return canvas;
}

void load_store_data_threaded(Launcher& app, QFrame* container, QLabel* loading_label) {
    using screen_loader::Failure;
    screen_loader::load_threaded(
        app, container, loading_label, api::get_games, draw_store,
        {Failure::Label::hide, "Ошибка", Failure::Dialog::always, {}, "Не удалось загрузить игры"});
}

void restore_buy_button(QPushButton& button) {
    button::restore(button, BUY_TEXT);
    button::set_look(&button, "");
}

bool says_already_owned(const http::HttpError& e) {
    if (e.status() != 400)
        return false;
    const errors::ServerMessage message = errors::read_server_message(e);
    return message.kind == errors::ServerMessage::Kind::detail &&
           message.detail.toLower().contains(ALREADY_OWNED);
}

void th_buy(const UiPosterPtr& ui, Launcher* app, long long game_id,
            const QPointer<QPushButton>& target_button) {
    QString message;
    try {
        api::add_game_to_library(game_id);
        try {
            state::set_games(api::get_library());
        } catch (const std::exception& e) {
            console::print_line(std::string("Warning: failed to refresh library state: ") +
                                e.what());
        }
        ui->post([app] { handle_buy_success(*app); });
        return;
    } catch (const http::HttpError& e) {
        if (says_already_owned(e)) {
            try {
                state::set_games(api::get_library());
            } catch (const std::exception&) {
            }
            ui->post([app] { render(*app); });
            return;
        }
        message = QString("Не удалось добавить игру: ") + e.what();
    } catch (const std::exception& e) {
        message = QString("Неожиданная ошибка: ") + e.what();
    }
    post_to(*ui, target_button, restore_buy_button);
    ui->post([message] { errors::show_error("Ошибка", message); });
}

}  // namespace

void render(Launcher& app) {
    app.clear();
    std::vector<navbar::BarButton> buttons{
        {"Библиотека", [&app] { app.library_screen(); }},
        {"Профиль", [&app] { app.profile_screen(); }},
    };
    if (state::is_admin())
        buttons.push_back({"Админка", [&app] { app.admin_screen(); }});
    buttons.push_back({"Выход", [&app] { app.logout(); }});
    navbar::render_strip(app, "Магазин", buttons);

    QFrame* container = container::add(app, "store_container");
    QLabel* loading_label = container::add_message(container, "Загрузка товаров из магазина...");
    loading_label->setObjectName("store_loading");
    load_store_data_threaded(app, container, loading_label);
}

void draw_store(Launcher& app, QFrame* container, QLabel* loading_label,
                const std::vector<GameRecord>& catalogue) {
    if (loading_label)
        loading_label->hide();
    if (catalogue.empty()) {
        container::add_message(container, "Магазин пуст");
        return;
    }

    auto* cards_frame = new QWidget;
    cards_frame->setObjectName("store_cards");
    QScrollArea* canvas = create_canvas(container, cards_frame);
    auto* grid = new CardGrid(canvas, cards_frame);
    auto* covers = new image_loader::CoversNearView(*canvas, app);
    QPixmap placeholder;
    try {
        placeholder = image_loader::placeholder(COVER_SIZE);
    } catch (const std::exception& e) {
        for (std::size_t i = 0; i < catalogue.size(); ++i)
            console::print_line(COVER_FAILURE + e.what());
    }
    const auto library = state::games();
    for (const GameRecord& game : catalogue) {
        grid->add_card(build_card(app, grid->parent_for_next_card(), game,
                                  is_owned(game.id, library), placeholder, *covers));
    }
    grid->on_resize();
    covers->request();
}

void instant_buy(Launcher& app, long long game_id, QPushButton* target_button) {
    button::set_busy(target_button, "⏳ Покупка...");
    button::set_look(target_button, BUYING);
    start_worker([ui = app.ui_poster(), app = &app, game_id, button = QPointer(target_button)] {
        th_buy(ui, app, game_id, button);
    });
}

void handle_buy_success(Launcher& app) {
    render(app);
    errors::show_info("Успех", "Игра успешно добавлена в вашу библиотеку!");
}

}  // namespace zuvek::screens::store
