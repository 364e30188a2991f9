#include "app/components/scrolling.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace zuvek::scrolling {

int unit(const QScrollArea& canvas) {
    return std::max(1, canvas.viewport()->height() / 10);
}

void scroll_units(QScrollArea& canvas, int units) {
    QScrollBar* bar = canvas.verticalScrollBar();
    bar->setValue(bar->value() + units * unit(canvas));
}

void scroll_one_unit(QScrollArea* canvas, const QWheelEvent& event) {
    const int delta = event.angleDelta().y();
    if (!canvas || delta == 0)
        return;
    scroll_units(*canvas, delta < 0 ? 1 : -1);
}

}  // namespace zuvek::scrolling
