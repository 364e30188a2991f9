#include "app/components/container.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/components/label.h"
#include "app/launcher.h"
#include "app/styles.h"

namespace zuvek::container {

QFrame* add(Launcher& app, const QString& object_name) {
    auto* body = new QFrame(&app);
    body->setObjectName(object_name);
    body->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: %2; }").arg(object_name, Styles::BG));
    auto* stack = new QVBoxLayout(body);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(50, 0, 50, 0);
    row->addWidget(body);
    QVBoxLayout* screen = app.screen_layout();
    screen->addSpacing(20);
    screen->addLayout(row, 1);
    screen->addSpacing(20);
    return body;
}

QLabel* add_message(QFrame* body, const QString& text, int space) {
    QLabel* message = label::create(body, text, Styles::FG, Styles::FONT);
    message->setContentsMargins(0, space, 0, space);
    message->setAlignment(Qt::AlignCenter);
    body->layout()->addWidget(message);
    body->layout()->setAlignment(message, Qt::AlignHCenter | Qt::AlignTop);
    return message;
}

}  // namespace zuvek::container
