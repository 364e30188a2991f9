#pragma once

#include <QString>

class QTranslator;

namespace zuvek::translation {

// The folder of Qt's own translations built into the program (its resources), the same on every
// system and independent of where Qt was installed when the program was built.
QString qt_translations_folder();

// Loads Qt's own Russian texts (standard buttons, file choosers, the entries' menus) from
// `folder` for the whole application. Returns the installed translator, owned by the
// application (deleting it takes the texts back out), or nullptr when the file is missing.
QTranslator* install_qt_russian(const QString& folder = qt_translations_folder());

}  // namespace zuvek::translation
