#include "app/components/scrolling.h"

#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace zuvek::scrolling {

int unit(const QScrollArea& canvas) {
    return std::max(1, canvas.viewport()->height() / 10);
}

void scroll_units(QScrollArea& canvas, int units) {
    QScrollBar* bar = canvas.verticalScrollBar();
    bar->setValue(bar->value() + units * unit(canvas));
}

}  // namespace zuvek::scrolling
