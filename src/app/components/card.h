#pragma once

#include <QString>
#include <initializer_list>

#include "app/styles.h"

class QFrame;
class QLabel;
class QWidget;

// The cards of the screens' lists: one frame per game that holds its labels and buttons.
namespace zuvek::card {

// A frame in `parent` (not placed), named `object_name`, that screen readers announce as a group
// named `title`, so that the cards of a list can be told apart.
QFrame* create(QWidget* parent, const char* object_name, const QString& title);

// The card's title label (not placed): the title as the server sent it, broken into at most
// three centred lines at `wrap_width` pixels.
QLabel* create_title(QFrame* card, const QString& title, int wrap_width);

// The cards of a grid have no style sheets of their own: the grid's one sheet gives every card
// its look at once. Its rules for the frames of the cards named `card_name` and for the labels
// named `label_names` in them, in the cards' colours with `text_color`.
QString style_rules(const char* card_name, std::initializer_list<const char*> label_names,
                    const QString& text_color = Styles::FG);
// Another colour for the labels named `label_name`.
QString label_rule(const char* label_name, const QString& text_color);

// Gives every button in `card` the card's title as its description: a button keeps its own text
// as its name, and "Купить" on one card is told from "Купить" on the next. Call once the buttons
// are in the card.
void describe_buttons(QFrame* card);

}  // namespace zuvek::card
