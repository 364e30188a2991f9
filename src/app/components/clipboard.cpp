#include "app/components/clipboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>
#include <optional>

namespace zuvek::clipboard {
namespace {

enum class Action { copy, paste, cut };

// The letter the key carries in the active layout: the event's text when it is a letter (with
// Ctrl held some platforms send a control character instead), else the key code.
QChar pressed_letter(const QKeyEvent& event) {
    const QString text = event.text();
    if (text.size() == 1 && text.front().isLetter())
        return text.front().toLower();
    const int key = event.key();
    if (key > 0 && key <= 0xFFFF && QChar(key).isLetter())
        return QChar(key).toLower();
    return {};
}

std::optional<Action> action_for(const QKeyEvent& event) {
    if (!(event.modifiers() & Qt::ControlModifier))
        return std::nullopt;
    switch (pressed_letter(event).unicode()) {
        case u'c':
        case u'с':
            return Action::copy;
        case u'v':
        case u'м':
            return Action::paste;
        case u'x':
        case u'х':
            return Action::cut;
        default:
            return std::nullopt;
    }
}

template <typename Editor>
bool perform_on(QObject* target, Action action) {
    auto* editor = qobject_cast<Editor*>(target);
    if (!editor)
        return false;
    if (action != Action::copy && editor->isReadOnly())
        return true;
    switch (action) {
        case Action::copy:
            editor->copy();
            break;
        case Action::paste:
            editor->paste();
            break;
        case Action::cut:
            editor->cut();
            break;
    }
    return true;
}

bool is_text_field(QObject* target) {
    return qobject_cast<QLineEdit*>(target) || qobject_cast<QTextEdit*>(target) ||
           qobject_cast<QPlainTextEdit*>(target);
}

class ShortcutFilter : public QObject {
  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool press = event->type() == QEvent::KeyPress;
        // Accepting the override keeps window and application shortcuts from taking the key.
        const bool override = event->type() == QEvent::ShortcutOverride;
        if ((!press && !override) || !is_text_field(watched))
            return false;
        const std::optional<Action> action = action_for(*static_cast<QKeyEvent*>(event));
        if (!action)
            return false;
        event->accept();
        if (press) {
            perform_on<QLineEdit>(watched, *action) || perform_on<QTextEdit>(watched, *action) ||
                perform_on<QPlainTextEdit>(watched, *action);
        }
        return true;
    }
};

}  // namespace

void install_shortcuts() {
    static QPointer<ShortcutFilter> filter;
    if (filter)
        return;
    filter = new ShortcutFilter;
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

}  // namespace zuvek::clipboard
