#pragma once

#include <QColor>
#include <QImage>
#include <QPoint>

class QLabel;
class QString;
class QWidget;

// What a widget looks like on screen, read from its rendering.
namespace zuvek::test {

// The colour of the pixel at `where` (widget coordinates).
QColor pixel_at(QWidget* widget, QPoint where);
// The colour at the middle of the widget's right edge, inside its border: its background where
// no text is drawn.
QColor background_of(QWidget* widget);
// Whether any pixel of the widget has `color`, give or take two levels a channel. Glyph stems are
// drawn fully covered, so a text colour shows up as such pixels.
bool shows_color(QWidget* widget, const QColor& color);
// The widget as it is drawn.
QImage picture_of(QWidget* widget);
// How a plain-text label of the look and size of `like` draws `text`.
QImage plain_text_picture(const QLabel* like, const QString& text);
// The label's text as the user reads it: for a label that shows what the server sent, that
// text as sent (its accessible name, without the marks the drawn text carries); else its text.
QString read_text(const QLabel* label);

}  // namespace zuvek::test
