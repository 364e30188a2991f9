#include "app/components/button.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/styles.h"

namespace zuvek::button {
namespace {

struct ButtonLook {
    QString background;
    QString text;
    QString pressed_background;
    QString pressed_text;
    int border_width;
};

constexpr int PADDING_VERTICAL = 5;
constexpr int PADDING_HORIZONTAL = 15;

// A flat border is drawn in the button's own background, so it only adds to the size.
QString style_sheet(const ButtonLook& look, const QString& background) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: %3px solid %1;"
               " padding: %4px %5px; }")
               .arg(background, look.text, QString::number(look.border_width),
                    QString::number(PADDING_VERTICAL), QString::number(PADDING_HORIZONTAL)) +
           focus_frame(look.border_width, PADDING_VERTICAL, PADDING_HORIZONTAL) +
           QStringLiteral(
               "QPushButton:pressed { background-color: %1; color: %2; border-color: %1; }")
               .arg(look.pressed_background, look.pressed_text);
}

// Swaps the style on pointer enter and leave. Disabled buttons get enter and leave events too,
// so a disabled button lights up like an enabled one.
class HoverStyle : public QObject {
  public:
    HoverStyle(QPushButton* button, QString rest_style, QString hover_style)
        : QObject(button),
          rest_style_(std::move(rest_style)),
          hover_style_(std::move(hover_style)) {
        button->setStyleSheet(rest_style_);
        button->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The cast fails while the button is being destroyed, when it is no longer one.
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button && event->type() == QEvent::Enter)
            button->setStyleSheet(hover_style_);
        if (button && event->type() == QEvent::Leave)
            button->setStyleSheet(rest_style_);
        return false;
    }

  private:
    QString rest_style_;
    QString hover_style_;
};

void set_hover_look(QPushButton* button, const ButtonLook& look, const QString& hover_background) {
    set_hover_style(button, style_sheet(look, look.background),
                    style_sheet(look, hover_background));
}

constexpr int DEFAULT_BORDER_WIDTH = 2;
constexpr const char* PLAIN_FOREGROUND = "plain_foreground";
// Around the text of a plain button, on each side.
constexpr int PLAIN_PADDING = 2;

// A plain button of a grid's cards, painted as the style sheet of create_plain would paint it:
// the background, in focus a frame, and the text in the style's own way within the padding.
class PaintedButton : public QPushButton {
  public:
    PaintedButton(const QString& text, QWidget* parent, const PlainLooks& looks)
        : QPushButton(text, parent), looks_(looks), background_(looks.backgrounds.front().second) {}

    void set_look(std::string_view look) {
        for (const auto& [name, background] : looks_.backgrounds) {
            if (name == look && background_ != background) {
                background_ = background;
                update();
            }
        }
    }

    // The size the style sheet gives such a button, worked out once for every button that
    // shows the same text in the same font: ten thousand cards would shape it again each.
    QSize sizeHint() const override {
        static QHash<QString, QSize> known;
        const QString key = font().key() + QLatin1Char('\n') + text();
        auto found = known.find(key);
        if (found == known.end()) {
            QPushButton styled(text());
            styled.setFont(font());
            styled.setStyleSheet(plain_style(background_.name(), looks_.foreground));
            found = known.insert(key, styled.sizeHint());
        }
        return *found;
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), background_);
        if (hasFocus()) {
            const QRect r = rect();
            const int f = FOCUS_FRAME_WIDTH;
            const QColor frame(Styles::FOCUS);
            painter.fillRect(QRect(r.left(), r.top(), r.width(), f), frame);
            painter.fillRect(QRect(r.left(), r.bottom() - f + 1, r.width(), f), frame);
            painter.fillRect(QRect(r.left(), r.top() + f, f, r.height() - 2 * f), frame);
            painter.fillRect(QRect(r.right() - f + 1, r.top() + f, f, r.height() - 2 * f), frame);
        }
        // Padding or focus frame, the text keeps the same place.
        QStyleOptionButton option;
        initStyleOption(&option);
        option.rect = rect().adjusted(PLAIN_PADDING, PLAIN_PADDING, -PLAIN_PADDING, -PLAIN_PADDING);
        const QColor text(looks_.foreground);
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            option.palette.setColor(group, QPalette::ButtonText, text);
        style()->drawControl(QStyle::CE_PushButtonLabel, &option, &painter, this);
    }

  private:
    const PlainLooks& looks_;
    QColor background_;
};

void make_flat(QPushButton* button) {
    button->setFlat(true);
    button->setFont(Styles::FONT.qfont());
    // A click leaves the keyboard focus where it was, in the entry being filled in.
    button->setFocusPolicy(Qt::TabFocus);
}

QPushButton* flat_button(QWidget* parent, const QString& text) {
    auto* button = new QPushButton(text, parent);
    make_flat(button);
    return button;
}

// `lines` text lines of `font` high and, unless `chars` is 0, at least `chars` digits wide.
void shape_plain(QPushButton* button, int lines, int chars, const QFont& font) {
    button->setFont(font);
    const QFontMetrics metrics(button->font());
    button->setFixedHeight(metrics.lineSpacing() * lines + 2 * PLAIN_PADDING);
    if (chars > 0)
        button->setMinimumWidth(metrics.horizontalAdvance(QLatin1Char('0')) * chars +
                                2 * PLAIN_PADDING);
}

QPushButton* active_button(QWidget* parent, const QString& text, std::function<void()> command) {
    QPushButton* button = flat_button(parent, text);
    button->setCursor(Qt::PointingHandCursor);
    if (command)
        QObject::connect(button, &QPushButton::clicked, button, std::move(command));
    return button;
}

}  // namespace

void set_busy(QPushButton* button, const QString& busy_text) {
    button->setEnabled(false);
    button->setText(busy_text);
}

void restore(QPushButton& button, const QString& text) {
    button.setEnabled(true);
    button.setText(text);
}

void set_hover_style(QPushButton* button, const QString& rest_style, const QString& hover_style) {
    new HoverStyle(button, rest_style, hover_style);
}

QPushButton* create(QWidget* parent, const QString& text, std::function<void()> cmd,
                    const QString& color_hover, bool disabled) {
    if (disabled) {
        QPushButton* button = flat_button(parent, text);
        const ButtonLook look{Styles::DISABLED_BG, Styles::DISABLED_FG, Styles::DISABLED_BG,
                              Styles::DISABLED_FG, DEFAULT_BORDER_WIDTH};
        button->setStyleSheet(style_sheet(look, look.background));
        button->setEnabled(false);
        return button;
    }
    QPushButton* button = active_button(parent, text, std::move(cmd));
    const QString hover = color_hover.isEmpty() ? QString(Styles::ACCENT) : color_hover;
    set_hover_look(button, {Styles::BTN, Styles::FG, hover, Styles::FG, DEFAULT_BORDER_WIDTH},
                   hover);
    return button;
}

QPushButton* create_danger(QWidget* parent, const QString& text, std::function<void()> command) {
    QPushButton* button = active_button(parent, text, std::move(command));
    set_hover_look(button, {Styles::BTN, Styles::FG, "#B71C1C", "white", 0}, "#D32F2F");
    return button;
}

QPushButton* create_plain(QWidget* parent, const QString& text, const QString& background,
                          const QString& foreground, int lines, int chars, const QFont& font) {
    QPushButton* button = flat_button(parent, text);
    shape_plain(button, lines, chars, font);
    button->setProperty(PLAIN_FOREGROUND, foreground);
    button->setStyleSheet(plain_style(background, foreground));
    return button;
}

QPushButton* create_plain_painted(QWidget* parent, const QString& text, const PlainLooks& looks,
                                  int lines, int chars, const QFont& font) {
    QPushButton* button = new PaintedButton(text, parent, looks);
    make_flat(button);
    shape_plain(button, lines, chars, font);
    return button;
}

void set_look(QPushButton* button, std::string_view look) {
    if (auto* painted = dynamic_cast<PaintedButton*>(button))
        painted->set_look(look);
}

QString plain_style(const QString& background, const QString& foreground) {
    return QStringLiteral(
               "QPushButton { background-color: %1; color: %2; border: none;"
               " padding: %3px; }")
               .arg(background, foreground, QString::number(PLAIN_PADDING)) +
           focus_frame(0, PLAIN_PADDING, PLAIN_PADDING);
}

QString focus_frame(int border_width, int padding_vertical, int padding_horizontal) {
    const int taken = FOCUS_FRAME_WIDTH - border_width;
    // The frame replaces the style's own focus rectangle, which is hardly seen on dark buttons.
    return QStringLiteral(
               "QPushButton:focus { border: %1px solid %2; padding: %3px %4px;"
               " outline: none; }")
        .arg(QString::number(FOCUS_FRAME_WIDTH), Styles::FOCUS,
             QString::number(padding_vertical - taken),
             QString::number(padding_horizontal - taken));
}

QPushButton* create_link(QWidget* parent, const QString& text, std::function<void()> command) {
    QPushButton* link = active_button(parent, text, std::move(command));
    link->setFont(Styles::FONT_SMALL.qfont());
    const QString style = QStringLiteral(
                              "QPushButton { color: %1; background-color: %2; border: none;"
                              " padding: %3px; }") +
                          focus_frame(0, FOCUS_FRAME_WIDTH, FOCUS_FRAME_WIDTH);
    const QString padding = QString::number(FOCUS_FRAME_WIDTH);
    set_hover_style(link, style.arg(Styles::PLACEHOLDER, Styles::BG, padding),
                    style.arg(Styles::ACCENT, Styles::BG, padding));
    return link;
}

void set_plain_background(QPushButton* button, const QString& background) {
    button->setStyleSheet(plain_style(background, button->property(PLAIN_FOREGROUND).toString()));
}

}  // namespace zuvek::button
