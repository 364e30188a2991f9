#include "app/components/card.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QWidget>
#include <utility>

#include "app/components/label.h"
#include "app/styles.h"

namespace zuvek::card {
namespace {

class Card : public QFrame {
  public:
    Card(QWidget* parent, bool paints_look) : QFrame(parent), paints_look_(paints_look) {}

  protected:
    void paintEvent(QPaintEvent* event) override {
        if (!paints_look_) {
            QFrame::paintEvent(event);
            return;
        }
        QPainter painter(this);
        painter.fillRect(rect(), QColor(Styles::CARD));
        painter.setPen(Qt::black);
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

  private:
    bool paints_look_;
};

constexpr int CARDS_PER_BLOCK = 48;

// A card's place in the grid: the cell the grid gives it, which the layout then turns into a
// place in the card's block.
class Cell : public QWidgetItemV2 {
  public:
    using QWidgetItemV2::QWidgetItemV2;
    void setGeometry(const QRect& rect) override { cell_ = rect; }
    QRect geometry() const override { return cell_; }

  private:
    QRect cell_;
};

// Qt announces a frame as a border around nothing in particular; a card is a group.
QAccessibleInterface* card_interface(const QString&, QObject* object) {
    auto* card = dynamic_cast<Card*>(object);
    return card ? new QAccessibleWidget(card, QAccessible::Grouping) : nullptr;
}

QFrame* make_card(QWidget* parent, const char* object_name, const QString& title,
                  bool paints_look) {
    static const bool announced_as_group = [] {
        QAccessible::installFactory(card_interface);
        return true;
    }();
    (void)announced_as_group;
    auto* card = new Card(parent, paints_look);
    card->setObjectName(object_name);
    card->setAccessibleName(title);
    return card;
}

}  // namespace

QFrame* create(QWidget* parent, const char* object_name, const QString& title) {
    return make_card(parent, object_name, title, false);
}

QFrame* create_in_grid(QWidget* parent, const char* object_name, const QString& title) {
    QFrame* card = make_card(parent, object_name, title, true);
    // Inside its line, as a style sheet's border would keep it.
    card->setContentsMargins(1, 1, 1, 1);
    return card;
}

QLabel* create_title(QFrame* card, const QString& title, int wrap_width) {
    return label::create_wrapped(card, title, Styles::FG, Styles::FONT, wrap_width);
}

void describe_buttons(QFrame* card) {
    for (QPushButton* button : card->findChildren<QPushButton*>())
        button->setAccessibleDescription(card->accessibleName());
}

GridLayout::GridLayout(QWidget* grid) : QGridLayout(grid) {}

QWidget* GridLayout::parent_for_next_card() {
    if (blocks_.empty() || cards_in_last_block_ == CARDS_PER_BLOCK) {
        auto* block = new QWidget(parentWidget());
        block->setObjectName("card_block");
        block_index_.emplace(block, blocks_.size());
        blocks_.push_back(block);
        cards_in_last_block_ = 0;
    }
    ++cards_in_last_block_;
    return blocks_.back();
}

void GridLayout::place(QWidget* card, int row, int column) {
    addItem(new Cell(card), row, column);
}

void GridLayout::clear_cells() {
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void GridLayout::setGeometry(const QRect& rect) {
    QGridLayout::setGeometry(rect);
    // Each block covers its cards' cells; each card stands in its cell, within its block.
    std::vector<QRect> bounds(blocks_.size());
    std::vector<std::pair<QWidget*, QRect>> cells;
    cells.reserve(static_cast<std::size_t>(count()));
    for (int i = 0; i < count(); ++i) {
        QLayoutItem* item = itemAt(i);
        QWidget* card = item->widget();
        const auto block = block_index_.find(card->parentWidget());
        if (block == block_index_.end())
            continue;
        QRect& covered = bounds[block->second];
        covered = covered.united(item->geometry());
        cells.emplace_back(card, item->geometry());
    }
    for (std::size_t b = 0; b < blocks_.size(); ++b)
        blocks_[b]->setGeometry(bounds[b]);
    for (const auto& [card, cell] : cells)
        card->setGeometry(cell.translated(-card->parentWidget()->pos()));
}

}  // namespace zuvek::card
