#pragma once

#include <QGridLayout>
#include <QString>
#include <unordered_map>
#include <vector>

class QFrame;
class QLabel;
class QWidget;

// The cards of the screens' lists: one frame per game that holds its labels and buttons.
namespace zuvek::card {

// A frame in `parent` (not placed), named `object_name`, that screen readers announce as a group
// named `title`, so that the cards of a list can be told apart.
QFrame* create(QWidget* parent, const char* object_name, const QString& title);

// A card of a grid (not placed): as create() makes it, and painting its own look (the cards'
// background in a black line) instead of carrying a style sheet, as its labels and buttons do.
QFrame* create_in_grid(QWidget* parent, const char* object_name, const QString& title);

// The card's title label (not placed): the title as the server sent it, in the cards' colours,
// broken into at most three centred lines at `wrap_width` pixels.
QLabel* create_title(QFrame* card, const QString& title, int wrap_width);

// Gives every button in `card` the card's title as its description: a button keeps its own text
// as its name, and "Купить" on one card is told from "Купить" on the next. Call once the buttons
// are in the card.
void describe_buttons(QFrame* card);

// The layout of a grid of cards: every card stands where a QGridLayout of the cards would put
// it, but the cards sit in blocks of a few dozen inside the grid's widget instead of in that
// widget itself. A card that changes (its status, its progress, its cover) lays out and repaints
// itself alone, where Qt would otherwise lay out every card again and look through all ten
// thousand of them at each paint. Make the cards in parent_for_next_card(), in order, and place
// them in their cells; a change of a card's size needs does not move the others.
class GridLayout : public QGridLayout {
  public:
    explicit GridLayout(QWidget* grid);

    // The widget the next card is made in.
    QWidget* parent_for_next_card();
    // Places `card`, made in parent_for_next_card(), in the cell at `row` and `column`.
    void place(QWidget* card, int row, int column);
    // Takes every card out of its cell, before they are placed anew.
    void clear_cells();

    void setGeometry(const QRect& rect) override;

  private:
    std::vector<QWidget*> blocks_;
    std::unordered_map<const QWidget*, std::size_t> block_index_;
    int cards_in_last_block_ = 0;
};

}  // namespace zuvek::card
