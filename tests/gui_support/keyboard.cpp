#include "gui_support/keyboard.h"

#include <QTest>

namespace zuvek::test {

void type_text(QWidget* widget, const QString& text) {
    for (const QChar character : text) {
        // Qt names a letter key by its capital.
        const auto key = static_cast<Qt::Key>(character.toUpper().unicode());
        const Qt::KeyboardModifiers modifiers =
            character.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
        QTest::sendKeyEvent(QTest::Click, widget, key, QString(character), modifiers);
    }
}

}  // namespace zuvek::test
