#include "app/components/scrolling.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "app/styles.h"

namespace zuvek::scrolling {

QScrollArea* create_canvas(QWidget* parent, const QString& name, QWidget* inner,
                           Qt::ScrollBarPolicy vertical, bool stretch_inner) {
    auto* canvas = new QScrollArea(parent);
    canvas->setObjectName(name);
    canvas->setFrameShape(QFrame::NoFrame);
    canvas->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas->setVerticalScrollBarPolicy(vertical);
    canvas->setWidgetResizable(stretch_inner);
    // Tab goes from control to control, and the canvas scrolls to the one it reaches.
    canvas->setFocusPolicy(Qt::NoFocus);
    canvas->viewport()->setObjectName(name + "_viewport");
    // The window's own background shows through the view and its content: a style sheet here
    // would style every card inside one by one. The scroll bars keep the look they have in a
    // styled window.
    canvas->viewport()->setBackgroundRole(QPalette::Window);
    for (QScrollBar* bar : {canvas->verticalScrollBar(), canvas->horizontalScrollBar()})
        bar->setStyleSheet(QStringLiteral("QScrollBar#unstyled {}"));
    canvas->setWidget(inner);
    return canvas;
}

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
