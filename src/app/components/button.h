#pragma once

#include <QFont>
#include <QString>
#include <functional>

#include "app/styles.h"

class QPushButton;
class QWidget;

// The shared button look. The buttons are created in `parent` but not placed: the caller adds
// them to its layout.
namespace zuvek::button {

// A flat button that lights up in `color_hover` (ACCENT when empty) while the pointer is over
// it, also while a screen has disabled it. Created `disabled`, it is a greyed, inert button
// without action or hover.
QPushButton* create(QWidget* parent, const QString& text, std::function<void()> cmd,
                    const QString& color_hover = {}, bool disabled = false);

// For destructive actions: it looks like any other until the pointer is over it, then turns red.
QPushButton* create_danger(QWidget* parent, const QString& text, std::function<void()> command);

// A button that has started background work: disabled, showing `busy_text` until restore().
void set_busy(QPushButton* button, const QString& busy_text);
// Makes `button` usable again with its own `text`.
void restore(QPushButton& button, const QString& text);

// Gives `button` the style sheet `rest_style`, and `hover_style` while the pointer is over it.
void set_hover_style(QPushButton* button, const QString& rest_style, const QString& hover_style);

// A plain flat button for buttons whose colours follow their state (card buttons): `background`
// and `foreground` in every state, disabled included, and no hover colouring. It is `lines` text
// lines of `font` high and, unless `chars` is 0, at least `chars` digits wide.
QPushButton* create_plain(QWidget* parent, const QString& text, const QString& background,
                          const QString& foreground, int lines, int chars = 0,
                          const QFont& font = Styles::FONT.qfont());
// The style sheet of a plain button in these colours, for hover styles built on one.
QString plain_style(const QString& background, const QString& foreground);
// Recolours a plain button's background; its text colour stays.
void set_plain_background(QPushButton* button, const QString& background);

// Plain buttons of a grid of cards take their looks from the style sheet of the grid, set once
// for all its cards, instead of each carrying a style sheet of its own.
//
// The rules of the plain buttons that `selector` matches (such as
// "QPushButton#buy_button"): `background` and `foreground` in every state.
QString plain_rules(const QString& selector, const QString& background, const QString& foreground);
// The rule of such a button's look named `look`: the same button on `background`.
QString look_rule(const QString& selector, const char* look, const QString& background);
// A plain button (as create_plain) whose colours come from the rules above.
QPushButton* create_plain_in_sheet(QWidget* parent, const QString& text, int lines, int chars = 0,
                                   const QFont& font = Styles::FONT.qfont());
// Gives such a button the look named `look`; an empty name is the look of plain_rules.
void set_look(QPushButton* button, const char* look);

// A button that looks like a link: small text in PLACEHOLDER grey, ACCENT under the pointer.
QPushButton* create_link(QWidget* parent, const QString& text, std::function<void()> command);

// Every button of these factories shows the keyboard focus as a FOCUS_FRAME_WIDTH px frame in
// FOCUS. The frame takes the place of the button's border (`border_width` px) and, where that
// is thinner, of its padding, so focusing never resizes the button or moves its text. This is
// that rule, for a button with a style sheet of its own.
inline constexpr int FOCUS_FRAME_WIDTH = 2;
QString focus_frame(int border_width, int padding_vertical, int padding_horizontal,
                    const QString& selector = QStringLiteral("QPushButton"));

}  // namespace zuvek::button
