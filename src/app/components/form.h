#pragma once

#include <QString>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zuvek {
class Launcher;
}

// Pieces of the stacked forms that several screens draw into the main window.
namespace zuvek::form {

// Appends a factory button named `name` to the current screen, `space_around` pixels above and
// below. Its action gets the button, to show that the work it starts is under way.
QPushButton* add_button(Launcher& app, const char* name, const QString& text,
                        std::function<void(QPushButton*)> action, int space_around = 0);

// Appends a caption (FONT, FG) for the entry that follows it, `space_below` pixels above it.
QLabel* add_caption(Launcher& app, const QString& text, int space_below = 0);

// Appends the entry `field` to the current screen, named `name`, with `space_above` and
// `space_below` pixels around it; a `caption` is made the entry's caption.
QLineEdit* add_entry(Launcher& app, const char* name, QLineEdit* field, int space_above,
                     int space_below, QLabel* caption = nullptr);

}  // namespace zuvek::form
