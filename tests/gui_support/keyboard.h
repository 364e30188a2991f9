#pragma once

#include <QString>

class QWidget;

namespace zuvek::test {

// Types `text` into `widget` key by key, as a keyboard in the matching layout would, so any
// script works (QTest::keyClicks knows only ASCII).
void type_text(QWidget* widget, const QString& text);

}  // namespace zuvek::test
