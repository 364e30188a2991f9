#pragma once

#include <QString>

#include "app/styles.h"

class QLabel;
class QWidget;

// Text labels in the shared look.
namespace zuvek::label {

// A label in `parent` (not placed) showing `text` in `color` and `font` on `background`.
QLabel* create(QWidget* parent, const QString& text, const QString& color, const FontStyle& font,
               const QString& background = Styles::BG);
// The same, for a single line that may be given less width than it needs: it is then drawn
// shortened at its end, and never asks for more room than it is given.
QLabel* create_elided(QWidget* parent, const QString& text, const QString& color,
                      const FontStyle& font, const QString& background = Styles::BG);
// Makes `caption` the visible caption of `field`: screen readers announce the field by the
// caption's text, and name the caption as its label.
void set_caption_of(QLabel* caption, QWidget* field);
// Changes the text colour and keeps the background.
void set_color(QLabel* label, const QString& color);
// Breaks the label's text into centred lines no wider than `pixels`; shorter text keeps its
// own width.
void set_wrap_length(QLabel* label, int pixels);

}  // namespace zuvek::label
