#pragma once

#include <QColor>
#include <QPoint>

class QWidget;

// What a widget looks like on screen, read from its rendering.
namespace zuvek::test {

// The colour of the pixel at `where` (widget coordinates).
QColor pixel_at(QWidget* widget, QPoint where);
// The colour at the middle of the widget's right edge, inside its border: its background where
// no text is drawn.
QColor background_of(QWidget* widget);
// Whether any pixel of the widget has exactly `color`. Glyph stems are drawn fully covered, so a
// text colour shows up as such pixels.
bool shows_color(QWidget* widget, const QColor& color);

}  // namespace zuvek::test
