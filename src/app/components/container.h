#pragma once

#include <QString>

class QFrame;
class QLabel;
class QWidget;

namespace zuvek {
class Launcher;
}

// The body of a data screen: the frame below its bars that the loaded data is drawn into.
namespace zuvek::container {

// Adds a frame that fills the rest of `app`'s screen, with 50 px of space left and right and 20 px
// above and below. Its layout is a top-to-bottom stack without margins or spacing.
QFrame* add(Launcher& app, const QString& object_name);

// Adds a message (FONT, FG on BG) centred at the top of `body`, whose layout is a top-to-bottom
// stack, with `space` px above and below. Hiding or deleting the label gives the space back.
// It is a status line (label::create_status).
QLabel* add_message(QWidget* body, const QString& text, int space = 50);

}  // namespace zuvek::container
