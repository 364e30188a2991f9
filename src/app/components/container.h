#pragma once

#include <QString>

class QFrame;
class QLabel;

namespace zuvek {
class Launcher;
}

// The body of a data screen: the frame below its bars that the loaded data is drawn into.
namespace zuvek::container {

// Adds a frame that fills the rest of `app`'s screen, with 50 px of space left and right and 20 px
// above and below. Its layout is a top-to-bottom stack without margins or spacing.
QFrame* add(Launcher& app, const QString& object_name);

// Adds a message (FONT, FG on BG) centred at the top of `body` with `space` px above and below.
// The space belongs to the label, so hiding the label gives it back.
QLabel* add_message(QFrame* body, const QString& text, int space = 50);

}  // namespace zuvek::container
