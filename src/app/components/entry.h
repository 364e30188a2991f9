#pragma once

#include <QFont>
#include <QString>
#include <string>

#include "app/styles.h"

class QLineEdit;
class QWidget;

// Single-line text entries in the shared look: flat, FONT, FG text on BTN.
namespace zuvek::entry {

// The background of an entry with a placeholder while it has the keyboard focus.
inline constexpr const char* ACTIVE_BG = "#1B5E20";

// An entry in `parent` (not placed), `width_chars` average characters of `font` wide. A
// `masked` entry shows every character as "*" and is announced as a password field.
QLineEdit* create(QWidget* parent, int width_chars, bool masked = false,
                  const QFont& font = Styles::FONT.qfont());

void set_text_color(QLineEdit* entry, const QString& color);
void set_background(QLineEdit* entry, const QString& color);

// Whether the placeholder goes in at once only into an empty entry, or whatever it holds.
enum class PlaceholderStart { when_empty, always };

// Shows `placeholder` in PLACEHOLDER grey while the entry is empty and unfocused; focusing an
// entry that holds exactly the placeholder empties it. The placeholder is real content, so
// readers take it through value(). An entry without a caption is announced to screen readers
// by its placeholder, whatever it holds.
void add_placeholder(QLineEdit* entry, const QString& placeholder, PlaceholderStart start);

// The entry's content as forms read it: trimmed, and empty when it is the placeholder.
std::string value(const QLineEdit* entry, const QString& placeholder);

}  // namespace zuvek::entry
