#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

// The cards of the screens' lists: one frame per game that holds its labels and buttons.
namespace zuvek::card {

// A frame in `parent` (not placed), named `object_name`, that screen readers announce as a group
// named `title`, so that the cards of a list can be told apart.
QFrame* create(QWidget* parent, const char* object_name, const QString& title);

// The card's title label (not placed): the title as the server sent it, in the cards' colours,
// broken into at most three centred lines at `wrap_width` pixels.
QLabel* create_title(QFrame* card, const QString& title, int wrap_width);

// Gives every button in `card` the card's title as its description: a button keeps its own text
// as its name, and "Купить" on one card is told from "Купить" on the next. Call once the buttons
// are in the card.
void describe_buttons(QFrame* card);

}  // namespace zuvek::card
