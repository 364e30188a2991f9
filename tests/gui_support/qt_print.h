#pragma once

#include <QColor>
#include <QSize>
#include <QString>
#include <ostream>

// Readable Qt values in test failure messages. They must share Qt's (global) namespace to be
// found by GoogleTest.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QColor& color, std::ostream* out) {
    *out << color.name().toStdString();
}

inline void PrintTo(const QSize& size, std::ostream* out) {
    *out << size.width() << "x" << size.height();
}
