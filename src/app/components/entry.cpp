#include "app/components/entry.h"

#include <QFontMetrics>
#include <QLineEdit>

#include "app/styles.h"

namespace zuvek::entry {
namespace {

constexpr const char* TEXT_COLOR_PROPERTY = "text_color";
constexpr const char* BACKGROUND_PROPERTY = "background_color";
// Qt's own inner margin of a frameless line edit, on both sides together.
constexpr int INNER_MARGINS = 8;

void apply_colors(QLineEdit* entry, const QString& text_color, const QString& background) {
    entry->setProperty(TEXT_COLOR_PROPERTY, text_color);
    entry->setProperty(BACKGROUND_PROPERTY, background);
    entry->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background-color: %2;"
                                        " border: none; lineedit-password-character: 42; }")
                             .arg(text_color, background));
}

}  // namespace

QLineEdit* create(QWidget* parent, int width_chars, bool masked) {
    auto* entry = new QLineEdit(parent);
    entry->setFrame(false);
    entry->setFont(Styles::FONT.qfont());
    const QFontMetrics metrics(entry->font());
    entry->setFixedWidth(metrics.horizontalAdvance(QLatin1Char('0')) * width_chars + INNER_MARGINS);
    if (masked)
        entry->setEchoMode(QLineEdit::Password);
    apply_colors(entry, Styles::FG, Styles::BTN);
    return entry;
}

void set_text_color(QLineEdit* entry, const QString& color) {
    apply_colors(entry, color, entry->property(BACKGROUND_PROPERTY).toString());
}

void set_background(QLineEdit* entry, const QString& color) {
    apply_colors(entry, entry->property(TEXT_COLOR_PROPERTY).toString(), color);
}

}  // namespace zuvek::entry
