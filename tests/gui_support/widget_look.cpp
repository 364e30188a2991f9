#include "gui_support/widget_look.h"

#include <QLabel>

#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <cstdlib>

namespace zuvek::test {
namespace {

QImage rendering_of(QWidget* widget) {
    widget->ensurePolished();
    return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

}  // namespace

QColor pixel_at(QWidget* widget, QPoint where) {
    return rendering_of(widget).pixelColor(where);
}

QColor background_of(QWidget* widget) {
    return pixel_at(widget, QPoint(widget->width() - 4, widget->height() / 2));
}

bool shows_color(QWidget* widget, const QColor& color) {
    const QImage image = rendering_of(widget);
    const QRgb wanted = color.rgb();
    // FreeType without fontconfig (the Windows build) draws a fully covered pixel of a glyph a
    // level or two short of its colour.
    auto close = [wanted](QRgb seen) {
        return std::abs(qRed(seen) - qRed(wanted)) <= 2 &&
               std::abs(qGreen(seen) - qGreen(wanted)) <= 2 &&
               std::abs(qBlue(seen) - qBlue(wanted)) <= 2;
    };
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (close(line[x]))
                return true;
        }
    }
    return false;
}

QImage picture_of(QWidget* widget) {
    return rendering_of(widget);
}

QImage plain_text_picture(const QLabel* like, const QString& text) {
    // Beside `like`, named and coloured like it: the style sheets around it apply to the
    // reference too.
    QLabel reference(like->parentWidget());
    reference.hide();
    reference.setObjectName(like->objectName());
    reference.setTextFormat(Qt::PlainText);
    reference.setFont(like->font());
    reference.setStyleSheet(like->styleSheet());
    reference.setPalette(like->palette());
    reference.setAutoFillBackground(like->autoFillBackground());
    reference.setAlignment(like->alignment());
    reference.setText(text);
    reference.setFixedSize(like->size());
    return rendering_of(&reference);
}

QString read_text(const QLabel* label) {
    return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
}

}  // namespace zuvek::test
