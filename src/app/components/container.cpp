#include "app/components/container.h"

#include <QChildEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/components/label.h"
#include "app/launcher.h"
#include "app/styles.h"

namespace zuvek::container {
namespace {

// The space above and below a message. It lives in a layout of its own: a style sheet on the
// label would reset any margins the label held. It follows its one label, hidden and shown with
// it and gone with it, so hiding or deleting the label gives the space back.
class MessageSpace : public QWidget {
  public:
    MessageSpace(QWidget* parent, int space) : QWidget(parent) {
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(0, space, 0, space);
        stack->setSpacing(0);
    }

  protected:
    void childEvent(QChildEvent* event) override {
        QWidget::childEvent(event);
        if (event->added() && event->child()->isWidgetType())
            event->child()->installEventFilter(this);
        // A child being destroyed is no longer a widget by then.
        if (event->removed()) {
            hide();
            deleteLater();
        }
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::HideToParent)
            hide();
        if (event->type() == QEvent::ShowToParent)
            show();
        return false;
    }
};

}  // namespace

QFrame* add(Launcher& app, const QString& object_name) {
    auto* body = new QFrame(&app);
    body->setObjectName(object_name);
    // In the window's background colour, without a style sheet: one here would style every
    // widget inside one by one, the ten thousand cards of a store too.
    body->setAutoFillBackground(true);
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

QLabel* add_message(QWidget* body, const QString& text, int space) {
    auto* holder = new MessageSpace(body, space);
    QLabel* message = label::create(holder, text, Styles::FG, Styles::FONT);
    message->setAlignment(Qt::AlignCenter);
    holder->layout()->addWidget(message);
    body->layout()->addWidget(holder);
    body->layout()->setAlignment(holder, Qt::AlignHCenter | Qt::AlignTop);
    return message;
}

}  // namespace zuvek::container
