#pragma once

#include <QPointer>
#include <QWidget>

// Where the keyboard focus goes when the launcher moves it itself: onto a new screen, off a
// control that is busy, back from a dialog. A screen reader reads out the focused control, so
// these moves are what a blind player hears of them.
namespace zuvek::focus {

// Marks a control the launcher never focuses by itself (signing out): only the user's own Tab
// reaches it, so a Space pressed after a screen change or a dialog cannot trigger it.
void keep_away(QWidget* control);

// The first control in `window`'s Tab order that the launcher may focus by itself, or nullptr.
QWidget* first_control(QWidget* window);
// Focuses the first control of `window` unless one of its controls has the focus already.
void to_first_control(QWidget* window);

// A control about to be disabled while its work runs would pass the focus on to the next one,
// where a second Space would act on something else. It is held for the control instead: the
// window itself keeps the focus until give_back().
void hold_for(QWidget* control);
// The control's work is over: it gets the focus back if the window still holds it for it.
void give_back(QWidget* control);

// The control a dialog opens over: the focused one, or the busy one the focus is held for.
QPointer<QWidget> opener();
// After a dialog: the focus goes back to `opener`, stays held while it is busy, and goes to the
// first control of `window` when the opener is gone or cannot take it.
void return_to(const QPointer<QWidget>& opener, QWidget* window);

}  // namespace zuvek::focus
