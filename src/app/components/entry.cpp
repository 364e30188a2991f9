#include "app/components/entry.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>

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

class PlaceholderBehaviour : public QObject {
  public:
    PlaceholderBehaviour(QLineEdit* entry, QString placeholder, PlaceholderStart start)
        : QObject(entry), entry_(entry), placeholder_(std::move(placeholder)) {
        if (start == PlaceholderStart::always || entry_->text().isEmpty())
            show_placeholder();
        entry_->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A focused entry that is being destroyed loses its focus when it is no longer an
        // entry; the cast fails then.
        if (!qobject_cast<QLineEdit*>(watched))
            return false;
        if (event->type() == QEvent::FocusIn)
            on_focus_in();
        if (event->type() == QEvent::FocusOut)
            on_focus_out();
        return false;
    }

  private:
    void show_placeholder() {
        entry_->setText(placeholder_);
        set_text_color(entry_, Styles::PLACEHOLDER);
    }

    void on_focus_in() {
        if (entry_->text() == placeholder_) {
            entry_->clear();
            set_text_color(entry_, Styles::FG);
        }
        set_background(entry_, ACTIVE_BG);
    }

    void on_focus_out() {
        if (entry_->text().isEmpty())
            show_placeholder();
        set_background(entry_, Styles::BTN);
    }

    QLineEdit* entry_;
    QString placeholder_;
};

}  // namespace

QLineEdit* create(QWidget* parent, int width_chars, bool masked, const QFont& font) {
    auto* entry = new QLineEdit(parent);
    entry->setFrame(false);
    entry->setFont(font);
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

void add_placeholder(QLineEdit* entry, const QString& placeholder, PlaceholderStart start) {
    if (entry->accessibleName().isEmpty())
        entry->setAccessibleName(placeholder);
    new PlaceholderBehaviour(entry, placeholder, start);
}

std::string value(const QLineEdit* entry, const QString& placeholder) {
    const QString content = entry->text().trimmed();
    return content == placeholder ? std::string() : content.toStdString();
}

}  // namespace zuvek::entry
