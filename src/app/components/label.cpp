#include "app/components/label.h"

#include <QFontMetrics>
#include <QLabel>

namespace zuvek::label {
namespace {

constexpr const char* BACKGROUND_PROPERTY = "background_color";

void apply_colors(QLabel* label, const QString& color, const QString& background) {
    label->setProperty(BACKGROUND_PROPERTY, background);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background-color: %2; }").arg(color, background));
}

}  // namespace

QLabel* create(QWidget* parent, const QString& text, const QString& color, const FontStyle& font,
               const QString& background) {
    auto* label = new QLabel(text, parent);
    label->setFont(font.qfont());
    apply_colors(label, color, background);
    return label;
}

void set_color(QLabel* label, const QString& color) {
    apply_colors(label, color, label->property(BACKGROUND_PROPERTY).toString());
}

void set_wrap_length(QLabel* label, int pixels) {
    label->setAlignment(Qt::AlignCenter);
    if (QFontMetrics(label->font()).horizontalAdvance(label->text()) <= pixels)
        return;
    label->setWordWrap(true);
    // Layouts that keep their natural size do not ask a label for its height at a given width.
    label->setFixedSize(pixels, label->heightForWidth(pixels));
}

}  // namespace zuvek::label
