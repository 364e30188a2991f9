#include "app/screens/library.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QList>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/components/button.h"
#include "app/components/card.h"
#include "app/components/container.h"
#include "app/components/label.h"
#include "app/components/navbar.h"
#include "app/components/scrolling.h"
#include "app/launcher.h"
#include "app/post_to.h"
#include "app/styles.h"
#include "app/utils/game_manager.h"
#include "app/utils/image_loader.h"
#include "app/utils/screen_loader.h"
#include "core/api.h"
#include "core/console.h"
#include "core/game_registry.h"
#include "core/worker.h"

namespace zuvek::screens::library {
namespace {

using api::GameRecord;

constexpr int COLUMN_WIDTH = 280;
constexpr int FALLBACK_CANVAS_WIDTH = 900;
constexpr int CELL_PADDING = 10;
constexpr int TITLE_WRAP_WIDTH = 240;
constexpr QSize COVER_SIZE(250, 180);
constexpr const char* BUSY_BG = "#555555";
constexpr const char* CARD_NAME = "library_card";

int column_count(int canvas_width) {
    const int width = canvas_width == 0 ? FALLBACK_CANVAS_WIDTH : canvas_width;
    return std::max(1, width / COLUMN_WIDTH);
}

// One wheel event scrolls one unit, a tenth of the visible height, whatever its delta.
void _on_mousewheel(const QWheelEvent& event, QScrollArea* canvas) {
    scrolling::scroll_one_unit(canvas, event);
}

// One draw's grid: its cards in list order (`_widgets_cache`), the count of settled statuses,
// and the canvas's resize and wheel handling: the wheel scrolls only over the canvas's own
// background, between and around the cards. Lives as long as the canvas.
class LibraryGrid : public QObject {
  public:
    LibraryGrid(QScrollArea* canvas, int total_games)
        : QObject(canvas),
          canvas_(canvas),
          inner_(canvas->widget()),
          grid_(static_cast<card::GridLayout*>(inner_->layout())),
          total_games_(total_games) {
        canvas->viewport()->installEventFilter(this);
        inner_->installEventFilter(this);
    }

    void add_card(QFrame* card) { _widgets_cache.append(card); }

    void _reflow() {
        if (!canvas_ || !grid_)
            return;
        const int columns = column_count(canvas_->viewport()->width());
        card::GridLayout* grid = grid_;
        grid->clear_cells();
        for (int i = 0; i < _widgets_cache.size(); ++i) {
            if (_widgets_cache[i])
                grid->place(_widgets_cache[i], i / columns, i % columns);
        }
        for (int column = 0; column < std::max(columns, grid->columnCount()); ++column)
            grid->setColumnStretch(column, column < columns ? 1 : 0);
    }

    // The grid is laid out again once every card's status is known, not after each one.
    void status_settled() {
        if (++processed_games_ == total_games_)
            _reflow();
    }

    // Asked of the server once for the whole drawing (on the UI thread, as the routes' gate
    // asks it), by the first card that needs it; every card of the drawing reads that answer.
    bool launcher_outdated(Launcher& app) {
        if (!launcher_outdated_)
            launcher_outdated_ = app._is_launcher_outdated();
        return *launcher_outdated_;
    }

  protected:
    // Wheel events over a card come here too, passed up by the card's widgets; they are
    // swallowed, so that the scroll area's own handling never scrolls by another amount.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (!over_card(static_cast<QWidget*>(watched), wheel->position().toPoint()))
                _on_mousewheel(*wheel, canvas_);
            return true;
        }
        if (event->type() == QEvent::Resize && canvas_ && watched == canvas_->viewport())
            _reflow();
        return false;
    }

  private:
    // Between the cards lie only the blocks they sit in.
    bool over_card(QWidget* receiver, QPoint position) const {
        if (!inner_)
            return false;
        const QPoint point = inner_->mapFrom(receiver, position);
        if (!inner_->rect().contains(point))
            return false;
        for (QWidget* under = inner_->childAt(point); under && under != inner_;
             under = under->parentWidget()) {
            if (under->objectName() == CARD_NAME)
                return true;
        }
        return false;
    }

    QPointer<QScrollArea> canvas_;
    QPointer<QWidget> inner_;
    QPointer<card::GridLayout> grid_;
    QList<QPointer<QFrame>> _widgets_cache;
    int total_games_;
    int processed_games_ = 0;
    std::optional<bool> launcher_outdated_;
};

// A few workers check the cards' games on disk, however many cards there are.
WorkerPool& status_workers() {
    static auto* pool = new WorkerPool(pool_size());
    return *pool;
}

// The status button's looks: busy ("🔍 Проверка...", "⏳ ..."), then one per end state.
constexpr const char* BUSY = "";
constexpr const char* UPDATE = "update";
constexpr const char* PLAY = "play";
constexpr const char* OUTDATED = "outdated";
constexpr const char* DOWNLOAD = "download";
const button::PlainLooks STATUS_LOOKS{"white",
                                      {{BUSY, BUSY_BG},
                                       {UPDATE, "#FF9800"},
                                       {PLAY, "#4CAF50"},
                                       {OUTDATED, "#333333"},
                                       {DOWNLOAD, Styles::ACCENT}}};

void set_button_state(QPushButton* button, const QString& text, const char* look, bool enabled) {
    button->setText(text);
    button->setEnabled(enabled);
    button->setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    button::set_look(button, look);
}

std::string cover_failure_line(const GameRecord& game) {
    return "[Library UI] Не удалось инициализировать обложку для " + game.title + ": ";
}

void make_action(Launcher& app, QPushButton* button, const GameRecord& game) {
    set_button_state(button, "⏳ Подключение...", BUSY, false);
    app.install_game(
        game.id, game.title, game.version, [&app] { render(app); },
        while_alive(QPointer(button), [](QPushButton& shown, const std::string& text) {
            shown.setText(QString::fromStdString(text));
        }));
}

void set_command(QPushButton* button, std::function<void()> command) {
    QObject::connect(button, &QPushButton::clicked, button, std::move(command));
}

// While the button exists.
void update_btn_ui(Launcher& app, const QPointer<LibraryGrid>& grid, QPushButton* btn,
                   const GameRecord& game, bool installed, bool newer) {
    if (!grid)
        return;
    if (game_manager::is_installing(game.title)) {
        // A redraw while the install runs: pressing again would start it a second time.
        set_button_state(btn, "⏳ Установка...", BUSY, false);
    } else if (installed && newer) {
        set_button_state(btn, QString::fromStdString("↻ Обновить (v" + game.version + ")"), UPDATE,
                         true);
        set_command(btn, [&app, btn, game] { make_action(app, btn, game); });
    } else if (installed) {
        set_button_state(btn, "► Играть", PLAY, true);
        set_command(btn, [&app, title = game.title] { app.play_game(title); });
    } else if (grid->launcher_outdated(app)) {
        set_button_state(btn, "Нужен апдейт лаунчера", OUTDATED, false);
    } else {
        set_button_state(btn, "▼ Скачать", DOWNLOAD, true);
        set_command(btn, [&app, btn, game] { make_action(app, btn, game); });
    }
    grid->status_settled();
}

// The statuses the workers have found, handed to the UI thread in batches: the cards of one
// batch change in one turn of the event loop, so the grid is laid out again once per batch, not
// once per card. Shared by one drawing's workers.
class StatusInbox : public std::enable_shared_from_this<StatusInbox> {
  public:
    explicit StatusInbox(UiPosterPtr ui) : ui_(std::move(ui)) {}

    // Any thread.
    void deliver(std::function<void()> update) {
        std::lock_guard lock(mutex_);
        pending_.push_back(std::move(update));
        if (std::exchange(posted_, true))
            return;
        ui_->post([inbox = shared_from_this()] { inbox->apply_all(); });
    }

  private:
    void apply_all() {
        std::vector<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(pending_);
            posted_ = false;
        }
        for (const auto& update : batch)
            update();
    }

    UiPosterPtr ui_;
    std::mutex mutex_;
    std::vector<std::function<void()>> pending_;
    bool posted_ = false;
};

void check_game_status_thread(Launcher* app, StatusInbox& inbox, const QPointer<LibraryGrid>& grid,
                              const QPointer<QPushButton>& button, const GameRecord& game) {
    const auto local_ver = game_registry::local_version(game.title);
    // A title without a folder of its own is never installed; its install is refused.
    const bool installed =
        game_registry::is_usable_title(game.title) && game_registry::is_game_installed(game.title);
    const bool newer = game_registry::is_newer(game.version, local_ver);
    inbox.deliver(while_alive(button, [app, grid, game, installed, newer](QPushButton& shown) {
        update_btn_ui(*app, grid, &shown, game, installed, newer);
    }));
}

// The cover shows the shared placeholder until its card comes near the view.
void add_cover(QFrame& card, QVBoxLayout& column, const GameRecord& game,
               const QPixmap& placeholder, image_loader::CoversNearView& covers) {
    QLabel* cover_label = label::create_in_card(&card, {}, Styles::FG, Styles::FONT);
    cover_label->setObjectName("library_cover");
    cover_label->setAccessibleName(image_loader::cover_name(game.title));
    // As large as its picture, whichever it shows: a swapped cover changes nothing around it.
    cover_label->setFixedSize(COVER_SIZE);
    cover_label->setPixmap(placeholder);
    covers.add(*cover_label, game.cover_path, cover_failure_line(game));
    column.addSpacing(10);
    column.addWidget(cover_label, 0, Qt::AlignHCenter);
    column.addSpacing(10);
}

QPushButton* create_status_button(QWidget& card) {
    QPushButton* status = button::create_plain_painted(&card, "🔍 Проверка...", STATUS_LOOKS, 2);
    status->setObjectName("library_status_button");
    status->setEnabled(false);
    return status;
}

struct CardWidgets {
    QFrame* card;
    QPushButton* status_button;
};

// `placeholder` is null when covers cannot be set up at all: the card has none.
CardWidgets create_card(card::GridLayout& grid, const GameRecord& game, const QPixmap& placeholder,
                        image_loader::CoversNearView& covers) {
    QFrame* card = card::create_in_grid(grid.parent_for_next_card(), CARD_NAME,
                                        QString::fromStdString(game.title));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    if (!placeholder.isNull())
        add_cover(*card, *column, game, placeholder, covers);

    QLabel* title = card::create_title(card, QString::fromStdString(game.title), TITLE_WRAP_WIDTH);
    title->setObjectName("library_card_title");
    column->addSpacing(5);
    column->addWidget(title, 0, Qt::AlignHCenter);
    column->addSpacing(5);

    QPushButton* status_button = create_status_button(*card);
    auto* button_row = new QHBoxLayout();
    button_row->setContentsMargins(10, 0, 10, 10);
    button_row->addWidget(status_button);
    column->addLayout(button_row);
    card::describe_buttons(card);
    return {card, status_button};
}

QScrollArea* create_canvas(QWidget& body) {
    auto* inner = new QWidget();
    inner->setObjectName("library_grid");
    auto* grid = new card::GridLayout(inner);
    grid->setContentsMargins(CELL_PADDING, CELL_PADDING, CELL_PADDING, CELL_PADDING);
    grid->setSpacing(2 * CELL_PADDING);
    grid->setAlignment(Qt::AlignTop);
    // The bar shows even while every card fits, as the library always draws it.
    QScrollArea* canvas =
        scrolling::create_canvas(&body, "library_canvas", inner, Qt::ScrollBarAlwaysOn, true);
    static_cast<QVBoxLayout*>(body.layout())->addWidget(canvas, 1);
    return canvas;
}

void load_library_data_threaded(Launcher& app, QWidget* body, QLabel* loading_label) {
    using screen_loader::Failure;
    screen_loader::load_threaded(
        app, body, loading_label, api::get_library, draw_library,
        {Failure::Label::hide, "Ошибка загрузки", Failure::Dialog::while_body_exists});
}

}  // namespace

void render(Launcher& app) {
    app.clear();
    navbar::render(app, false, "Библиотека", "library");
    auto* body = new QFrame(&app);
    body->setObjectName("library_body");
    auto* body_layout = new QVBoxLayout(body);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->setSpacing(0);
    app.screen_layout()->addWidget(body, 1);
    QLabel* loading_label = container::add_message(body, "Загрузка библиотеки...");
    load_library_data_threaded(app, body, loading_label);
}

void draw_library(Launcher& app, QWidget* body, QLabel* loading_label,
                  const std::vector<api::GameRecord>& games) {
    if (loading_label)
        loading_label->hide();
    if (games.empty()) {
        container::add_message(body, "Библиотека пуста", 30);
        return;
    }
    QScrollArea* canvas = create_canvas(*body);
    auto* cells = static_cast<card::GridLayout*>(canvas->widget()->layout());
    auto* grid = new LibraryGrid(canvas, static_cast<int>(games.size()));
    auto* covers = new image_loader::CoversNearView(*canvas, app);
    QPixmap placeholder;
    try {
        placeholder = image_loader::placeholder(COVER_SIZE);
    } catch (const std::exception& img_err) {
        for (const auto& game : games)
            console::print_line(cover_failure_line(game) + img_err.what());
    }
    auto inbox = std::make_shared<StatusInbox>(app.ui_poster());
    for (const auto& game : games) {
        const auto [card, status_button] = create_card(*cells, game, placeholder, *covers);
        grid->add_card(card);
        // A card gone before its turn (the user left, the library was drawn again) is skipped.
        status_workers().submit([app = &app, inbox, grid = QPointer(grid),
                                 button = QPointer(status_button),
                                 card_alive = lifetime_of(*status_button), game] {
            if (!card_alive.expired())
                check_game_status_thread(app, *inbox, grid, button, game);
        });
    }
    // The canvas gets its real width before the first layout.
    body->layout()->activate();
    grid->_reflow();
    covers->request();
}

}  // namespace zuvek::screens::library
