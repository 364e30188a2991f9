#include "app/components/focus.h"

#include <QApplication>

namespace zuvek::focus {
namespace {

constexpr const char* KEEP_AWAY_PROPERTY = "focus_kept_away";

// The control the window holds the focus for; one at a time, on the UI thread.
QPointer<QWidget>& held_for() {
    static QPointer<QWidget> control;
    return control;
}

bool holds_focus_for(const QWidget* control) {
    return control && held_for() == control &&
           control->window()->focusWidget() == control->window();
}

bool may_focus(QWidget* control, QWidget* window) {
    return control->window() == window && control != window &&
           (control->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && control->isEnabled() &&
           control->isVisibleTo(window) && !control->property(KEEP_AWAY_PROPERTY).toBool();
}

// A window whose focus is nowhere in particular: on nothing, or on the window itself.
bool focus_is_loose(QWidget* window) {
    QWidget* focused = window->focusWidget();
    return !focused || focused == window || !may_focus(focused, window);
}

}  // namespace

void keep_away(QWidget* control) {
    control->setProperty(KEEP_AWAY_PROPERTY, true);
}

QWidget* first_control(QWidget* window) {
    for (QWidget* control = window->nextInFocusChain(); control && control != window;
         control = control->nextInFocusChain()) {
        if (may_focus(control, window))
            return control;
    }
    return nullptr;
}

void to_first_control(QWidget* window) {
    if (!window || !focus_is_loose(window))
        return;
    if (QWidget* first = first_control(window))
        first->setFocus(Qt::OtherFocusReason);
}

void hold_for(QWidget* control) {
    if (!control->hasFocus())
        return;
    held_for() = control;
    control->window()->setFocus(Qt::OtherFocusReason);
}

void give_back(QWidget* control) {
    if (!holds_focus_for(control))
        return;
    held_for() = nullptr;
    control->setFocus(Qt::OtherFocusReason);
}

QPointer<QWidget> opener() {
    QWidget* held = held_for();
    if (holds_focus_for(held))
        return held;
    return QApplication::focusWidget();
}

void return_to(const QPointer<QWidget>& opener, QWidget* window) {
    if (!window)
        return;
    if (holds_focus_for(opener))
        return;
    if (opener && may_focus(opener, window)) {
        opener->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (QWidget* first = first_control(window))
        first->setFocus(Qt::OtherFocusReason);
}

}  // namespace zuvek::focus
