#pragma once

#include <QString>
#include <Qt>

class QScrollArea;
class QWheelEvent;
class QWidget;

// The screens' scrolling canvases and the scrolling unit their wheels share: a tenth of the
// visible height.
namespace zuvek::scrolling {

// A canvas in `parent` (not placed) that scrolls `inner` up and down, never sideways: flat, BG
// behind the content, its vertical bar as `vertical` says. The canvas is named `name` and its
// viewport `name`_viewport; `inner` keeps its own name. The canvas itself takes no keyboard
// focus, and follows it (follow_focus). A `stretch_inner` canvas makes `inner` as wide as its
// view and at least as tall; otherwise `inner` keeps the size its layout asks for.
QScrollArea* create_canvas(QWidget* parent, const QString& name, QWidget* inner,
                           Qt::ScrollBarPolicy vertical, bool stretch_inner);

// Scrolls `area` to every control inside it that gets the keyboard focus, however it gets it:
// Tab from outside the area, or the launcher moving it.
void follow_focus(QScrollArea* area);

int unit(const QScrollArea& canvas);
// Scrolls `canvas` by `units` units; negative values scroll up.
void scroll_units(QScrollArea& canvas, int units);
// One wheel event scrolls one unit against its direction, whatever its delta; a missing canvas
// scrolls nothing.
void scroll_one_unit(QScrollArea* canvas, const QWheelEvent& event);

}  // namespace zuvek::scrolling
