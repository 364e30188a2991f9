#include "app/components/label.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QStyle>

namespace zuvek::label {
namespace {

constexpr const char* BACKGROUND_PROPERTY = "background_color";

void apply_colors(QLabel* label, const QString& color, const QString& background) {
    label->setProperty(BACKGROUND_PROPERTY, background);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background-color: %2; }").arg(color, background));
}

// Keeps its whole text (and so its accessible name) but draws it shortened with "…" at its end
// while it is narrower than the text; the whole text is then its tool tip.
class ElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        setToolTip(shown_text() == text() ? QString() : text());
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        style()->drawItemText(&painter, contentsRect(),
                              QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown_text(), foregroundRole());
    }

  private:
    QString shown_text() const {
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    }
};

void style_label(QLabel* label, const QString& text, const QString& color, const FontStyle& font,
                 const QString& background) {
    label->setText(text);
    label->setFont(font.qfont());
    apply_colors(label, color, background);
}

}  // namespace

QLabel* create(QWidget* parent, const QString& text, const QString& color, const FontStyle& font,
               const QString& background) {
    auto* label = new QLabel(parent);
    style_label(label, text, color, font, background);
    return label;
}

QLabel* create_elided(QWidget* parent, const QString& text, const QString& color,
                      const FontStyle& font, const QString& background) {
    QLabel* label = new ElidedLabel(parent);
    style_label(label, text, color, font, background);
    return label;
}

void set_caption_of(QLabel* caption, QWidget* field) {
    caption->setBuddy(field);
    // The buddy alone names the field only while both have the same parent.
    field->setAccessibleName(caption->text());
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
