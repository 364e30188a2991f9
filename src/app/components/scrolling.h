#pragma once

class QScrollArea;

// The scrolling unit the screens' wheels share: a tenth of the visible height.
namespace zuvek::scrolling {

int unit(const QScrollArea& canvas);
// Scrolls `canvas` by `units` units; negative values scroll up.
void scroll_units(QScrollArea& canvas, int units);

}  // namespace zuvek::scrolling
