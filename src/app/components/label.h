#pragma once

#include <QString>

#include "app/styles.h"

class QLabel;
class QWidget;

// Text labels in the shared look. Every label draws its text as plain text, never as markup.
namespace zuvek::label {

// A label's text that may hold values the server sent (titles, user names, e-mail addresses,
// versions, file names) among the launcher's own words: `"Файл: " + label::server(name)`.
class ServerText {
  public:
    // The launcher's own words.
    ServerText(const QString& own = {});
    ServerText(const char* own);

    // What the label draws. Each server value is drawn inside a directional isolate, without
    // the direction controls, line breaks and other control characters it may hold, and cut
    // with "…" past a length a label lays out at once: a right-to-left override cannot turn
    // "Игра\u202Eexe.txt" into "Играtxt.exe", and a right-to-left title cannot move the words
    // around it.
    const QString& shown() const { return shown_; }
    // The text as sent, for screen readers and tool tips.
    const QString& as_sent() const { return as_sent_; }

    friend ServerText operator+(ServerText a, const ServerText& b);

  private:
    friend ServerText server(const QString& sent);

    QString shown_;
    QString as_sent_;
};

// A value as the server sent it.
ServerText server(const QString& sent);

// A label in `parent` (not placed) showing the launcher's own `text` in `color` and `font` on
// `background`.
QLabel* create(QWidget* parent, const QString& text, const QString& color, const FontStyle& font,
               const QString& background = Styles::BG);
// A label for a single line that may be given less width than it needs: it is then drawn
// shortened at its end, with the whole text as its tool tip, and never asks for more room than
// it is given. Screen readers read the text as sent.
QLabel* create_elided(QWidget* parent, const ServerText& text, const QString& color,
                      const FontStyle& font, const QString& background = Styles::BG);
// The labels of a grid's cards are coloured by their palettes, on the cards' background, instead
// of each carrying a style sheet: ten thousand of them cost what plain labels cost.
//
// A label for a title as the server sent it, broken into centred lines at `width` pixels, as
// wide as that: at most three lines, the last one shortened at its end when the title is
// longer, with the whole title as its tool tip. However long the title, the label stays that
// small and is laid out at once.
QLabel* create_wrapped(QWidget* parent, const QString& sent_title, const QString& color,
                       const FontStyle& font, int width);
// A label showing the launcher's own `text` in `color` and `font`.
QLabel* create_in_card(QWidget* parent, const QString& text, const QString& color,
                       const FontStyle& font);
// Shows `text` in a label made here, and lets screen readers read it as sent.
void set_text(QLabel* label, const ServerText& text);
// Makes `caption` the visible caption of `field`: screen readers announce the field by the
// caption's text, and name the caption as its label.
void set_caption_of(QLabel* caption, QWidget* field);
// Changes the text colour and keeps the background.
void set_color(QLabel* label, const QString& color);

}  // namespace zuvek::label
