#include "app/components/card.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QPushButton>

#include "app/components/label.h"
#include "app/styles.h"

namespace zuvek::card {
namespace {

class Card : public QFrame {
  public:
    using QFrame::QFrame;
};

// Qt announces a frame as a border around nothing in particular; a card is a group.
QAccessibleInterface* card_interface(const QString&, QObject* object) {
    auto* card = dynamic_cast<Card*>(object);
    return card ? new QAccessibleWidget(card, QAccessible::Grouping) : nullptr;
}

}  // namespace

QFrame* create(QWidget* parent, const char* object_name, const QString& title) {
    static const bool announced_as_group = [] {
        QAccessible::installFactory(card_interface);
        return true;
    }();
    (void)announced_as_group;
    auto* card = new Card(parent);
    card->setObjectName(object_name);
    card->setAccessibleName(title);
    return card;
}

QLabel* create_title(QFrame* card, const QString& title, int wrap_width) {
    return label::create_wrapped(card, title, Styles::FG, Styles::FONT, Styles::CARD, wrap_width);
}

void describe_buttons(QFrame* card) {
    for (QPushButton* button : card->findChildren<QPushButton*>())
        button->setAccessibleDescription(card->accessibleName());
}

}  // namespace zuvek::card
