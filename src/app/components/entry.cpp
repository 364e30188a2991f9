#include "app/components/entry.h"

#include <QAccessible>
#include <QAccessibleWidget>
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

// A screen reader learns of a focus change after the entry has handled it, and takes an entry
// whose text changes just before that for one it was already on: it then says nothing of the
// entry it came to, and speaks the placeholder put back into the one it left. So the
// placeholder follows the focus one turn of the event loop later, once the screen reader has
// been told; typing that comes sooner brings it about at once.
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
        switch (event->type()) {
            case QEvent::FocusIn:
            case QEvent::FocusOut:
                follow_focus_later();
                break;
            case QEvent::KeyPress:
            case QEvent::InputMethod:
                follow_focus();
                break;
            default:
                break;
        }
        return false;
    }

  private:
    void follow_focus_later() {
        if (pending_)
            return;
        pending_ = true;
        QMetaObject::invokeMethod(
            this, [this] { follow_focus(); }, Qt::QueuedConnection);
    }

    void follow_focus() {
        if (!pending_)
            return;
        pending_ = false;
        if (entry_->hasFocus())
            on_focus_in();
        else
            on_focus_out();
    }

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
    bool pending_ = false;
};

// Qt tells screen readers every character inserted into an entry, masked or not, and they speak
// it. A masked entry is announced as a password field, and tells them nothing of its content
// but how it is shown.
class MaskedEntry : public QLineEdit {
  public:
    using QLineEdit::QLineEdit;
};

class MaskedEntryInterface : public QAccessibleWidget {
  public:
    explicit MaskedEntryInterface(MaskedEntry* entry)
        : QAccessibleWidget(entry, QAccessible::EditableText) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.editable = true;
        state.passwordEdit = true;
        return state;
    }

    QString text(QAccessible::Text kind) const override {
        if (kind == QAccessible::Value)
            return static_cast<const QLineEdit*>(widget())->displayText();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* masked_entry_interface(const QString&, QObject* object) {
    auto* entry = dynamic_cast<MaskedEntry*>(object);
    return entry ? new MaskedEntryInterface(entry) : nullptr;
}

}  // namespace

QLineEdit* create(QWidget* parent, int width_chars, bool masked, const QFont& font) {
    static const bool announced_as_password_field = [] {
        QAccessible::installFactory(masked_entry_interface);
        return true;
    }();
    (void)announced_as_password_field;
    // The kind of entry is fixed before anything can ask how to announce it.
    QLineEdit* entry = masked ? new MaskedEntry(parent) : new QLineEdit(parent);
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
