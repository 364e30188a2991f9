#pragma once

#include <QFont>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The plain buttons of a grid's cards paint their own looks instead of each carrying a style
// sheet, so that ten thousand of them cost what plain widgets cost; they look, and take the
// room, as create_plain's buttons do.
//
// Such a button's looks: its text colour, and its backgrounds by name, the first one its look
// when made.
struct PlainLooks {
    QString foreground;
    std::vector<std::pair<std::string, QString>> backgrounds;
};
// `looks` outlives the button (screens keep theirs as constants).
QPushButton* create_plain_painted(QWidget* parent, const QString& text, const PlainLooks& looks,
                                  int lines, int chars = 0,
                                  const QFont& font = Styles::FONT.qfont());
// Gives such a button its look named `look`.
void set_look(QPushButton* button, std::string_view look);

// A button that looks like a link: small text in PLACEHOLDER grey, ACCENT under the pointer.
QPushButton* create_link(QWidget* parent, const QString& text, std::function<void()> command);

// Every button of these factories shows the keyboard focus as a FOCUS_FRAME_WIDTH px frame in
// FOCUS. The frame takes the place of the button's border (`border_width` px) and, where that
// is thinner, of its padding, so focusing never resizes the button or moves its text. This is
// that rule, for a button with a style sheet of its own.
inline constexpr int FOCUS_FRAME_WIDTH = 2;
QString focus_frame(int border_width, int padding_vertical, int padding_horizontal);

}  // namespace zuvek::button
