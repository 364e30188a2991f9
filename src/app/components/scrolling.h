#pragma once

class QScrollArea;
class QWheelEvent;

// The scrolling unit the screens' wheels share: a tenth of the visible height.
namespace zuvek::scrolling {

int unit(const QScrollArea& canvas);
// Scrolls `canvas` by `units` units; negative values scroll up.
void scroll_units(QScrollArea& canvas, int units);
// One wheel event scrolls one unit against its direction, whatever its delta; a missing canvas
// scrolls nothing.
void scroll_one_unit(QScrollArea* canvas, const QWheelEvent& event);

}  // namespace zuvek::scrolling
