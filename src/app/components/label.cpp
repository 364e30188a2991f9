#include "app/components/label.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>
#include <algorithm>

namespace zuvek::label {
namespace {

constexpr const char* BACKGROUND_PROPERTY = "background_color";
// Longer values are cut: that still fills three lines of a card or a line across a wide screen,
// and is laid out at once.
constexpr qsizetype VALUE_LIMIT = 1000;
constexpr int WRAPPED_LINES = 3;
constexpr QChar FIRST_STRONG_ISOLATE(0x2068);
constexpr QChar POP_DIRECTIONAL_ISOLATE(0x2069);
constexpr QChar ELLIPSIS(0x2026);

// The embeddings, overrides and isolates a text may open or close: U+202A-U+202E and
// U+2066-U+2069. An isolate around a value does not end an override inside it.
bool is_direction_control(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
}

bool is_drawn_as_space(QChar c) {
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

// The value as drawn, before it is put inside an isolate, and whether it was cut.
struct Drawn {
    QString text;
    bool cut = false;
};

Drawn drawn_value(const QString& sent) {
    Drawn drawn;
    drawn.text.reserve(std::min(sent.size(), VALUE_LIMIT) + 1);
    for (const QChar c : sent) {
        if (drawn.text.size() >= VALUE_LIMIT && !c.isLowSurrogate()) {
            drawn.text += ELLIPSIS;
            drawn.cut = true;
            break;
        }
        if (is_direction_control(c))
            continue;
        drawn.text += is_drawn_as_space(c) ? QChar(' ') : c;
    }
    return drawn;
}

QString isolated(const QString& drawn) {
    return FIRST_STRONG_ISOLATE + drawn + POP_DIRECTIONAL_ISOLATE;
}

void apply_colors(QLabel* label, const QString& color, const QString& background) {
    label->setProperty(BACKGROUND_PROPERTY, background);
    label->setStyleSheet(
        QStringLiteral("QLabel { color: %1; background-color: %2; }").arg(color, background));
}

void paint_in_card_colors(QLabel* label, const QString& color) {
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, QColor(color));
    colors.setColor(QPalette::Window, QColor(Styles::CARD));
    label->setPalette(colors);
    label->setAutoFillBackground(true);
}

// A label whose tool tip holds text as sent. The tip draws it as the label does: as plain
// text (Qt reads a tip that looks like markup as rich text, and loads the pictures it names),
// and as the label's whole text.
class ServerTextLabel : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ToolTip && !toolTip().isEmpty()) {
            QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(),
                               Qt::convertFromPlainText(whole_text()), this);
            return true;
        }
        return QLabel::event(event);
    }

    // The whole text as drawn, not shortened.
    virtual QString whole_text() const = 0;
};

// Keeps its whole text but draws it shortened with "…" at its end while it is narrower than
// the text; the text as sent is then its tool tip.
class ElidedLabel : public ServerTextLabel {
  public:
    using ServerTextLabel::ServerTextLabel;

    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

    void update_tip() {
        const QString as_sent = accessibleName().isEmpty() ? text() : accessibleName();
        setToolTip(shown_text() == text() ? QString() : as_sent);
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        update_tip();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        drawFrame(&painter);
        style()->drawItemText(&painter, contentsRect(),
                              QStyle::visualAlignment(layoutDirection(), alignment()), palette(),
                              isEnabled(), shown_text(), foregroundRole());
    }

    QString whole_text() const override { return text(); }

  private:
    QString shown_text() const {
        return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
    }
};

// A title broken into lines once, when it is set, and drawn as those lines: a word-wrapped
// label would lay out the whole title again at every size question.
class WrappedLabel : public ServerTextLabel {
  public:
    using ServerTextLabel::ServerTextLabel;

    void show_title(const QString& sent_title, int width) {
        const Drawn drawn = drawn_value(sent_title);
        drawn_ = drawn.text;
        const auto [lines, shortened] = wrap(drawn_, width);
        setText(lines);
        setAlignment(Qt::AlignCenter);
        setFixedWidth(width);
        setAccessibleName(sent_title);
        setToolTip(shortened || drawn.cut ? sent_title : QString());
    }

  protected:
    QString whole_text() const override { return isolated(drawn_); }

  private:
    struct Lines {
        QString text;
        bool shortened;
    };

    // As a word-wrapped label breaks the text, a word longer than a line broken anywhere; the
    // last line that fits takes the rest, shortened. Each line is an isolate of its own.
    Lines wrap(const QString& drawn, int width) const {
        QTextLayout layout(drawn, font());
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        QStringList lines;
        bool shortened = false;
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString part = drawn.mid(line.textStart(), line.textLength());
            if (lines.size() == WRAPPED_LINES - 1) {
                const QString rest = drawn.mid(line.textStart());
                part = fontMetrics().elidedText(rest, Qt::ElideRight, width);
                shortened = part != rest;
                lines << isolated(part);
                break;
            }
            while (part.endsWith(' '))
                part.chop(1);
            lines << isolated(part);
        }
        layout.endLayout();
        return {lines.join('\n'), shortened};
    }

    QString drawn_;
};

void set_plain_text(QLabel* label, const QString& text, const FontStyle& font) {
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font.qfont());
}

void style_label(QLabel* label, const QString& text, const QString& color, const FontStyle& font,
                 const QString& background) {
    set_plain_text(label, text, font);
    apply_colors(label, color, background);
}

}  // namespace

ServerText::ServerText(const QString& own) : shown_(own), as_sent_(own) {}

ServerText::ServerText(const char* own) : ServerText(QString::fromUtf8(own)) {}

ServerText operator+(ServerText a, const ServerText& b) {
    a.shown_ += b.shown_;
    a.as_sent_ += b.as_sent_;
    return a;
}

ServerText server(const QString& sent) {
    ServerText text;
    if (sent.isEmpty())
        return text;
    text.shown_ = isolated(drawn_value(sent).text);
    text.as_sent_ = sent;
    return text;
}

QLabel* create(QWidget* parent, const QString& text, const QString& color, const FontStyle& font,
               const QString& background) {
    auto* label = new QLabel(parent);
    style_label(label, text, color, font, background);
    return label;
}

QLabel* create_elided(QWidget* parent, const ServerText& text, const QString& color,
                      const FontStyle& font, const QString& background) {
    QLabel* label = new ElidedLabel(parent);
    style_label(label, {}, color, font, background);
    set_text(label, text);
    return label;
}

QLabel* create_wrapped(QWidget* parent, const QString& sent_title, const QString& color,
                       const FontStyle& font, int width) {
    auto* label = new WrappedLabel(parent);
    set_plain_text(label, {}, font);
    paint_in_card_colors(label, color);
    label->show_title(sent_title, width);
    return label;
}

QLabel* create_in_card(QWidget* parent, const QString& text, const QString& color,
                       const FontStyle& font) {
    auto* label = new QLabel(parent);
    set_plain_text(label, text, font);
    paint_in_card_colors(label, color);
    return label;
}

void set_text(QLabel* label, const ServerText& text) {
    label->setText(text.shown());
    label->setAccessibleName(text.as_sent());
    if (auto* elided = dynamic_cast<ElidedLabel*>(label))
        elided->update_tip();
}

void set_caption_of(QLabel* caption, QWidget* field) {
    caption->setBuddy(field);
    // The buddy alone names the field only while both have the same parent.
    field->setAccessibleName(caption->text());
}

void set_color(QLabel* label, const QString& color) {
    apply_colors(label, color, label->property(BACKGROUND_PROPERTY).toString());
}

}  // namespace zuvek::label
