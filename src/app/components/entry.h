#pragma once

#include <QString>

class QLineEdit;
class QWidget;

// Single-line text entries in the shared look: flat, FONT, FG text on BTN.
namespace zuvek::entry {

// An entry in `parent` (not placed), `width_chars` average characters wide. A `masked` entry
// shows every character as "*".
QLineEdit* create(QWidget* parent, int width_chars, bool masked = false);

void set_text_color(QLineEdit* entry, const QString& color);
void set_background(QLineEdit* entry, const QString& color);

}  // namespace zuvek::entry
