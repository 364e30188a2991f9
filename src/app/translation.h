#pragma once

#include <QString>

class QTranslator;

namespace zuvek::translation {

// The folder where Qt keeps its own translations on this system.
QString qt_translations_folder();

// Loads Qt's own Russian texts (standard buttons, file choosers, the entries' menus) from
// `folder` for the whole application. Returns the installed translator, owned by the
// application (deleting it takes the texts back out), or nullptr when the file is missing.
QTranslator* install_qt_russian(const QString& folder = qt_translations_folder());

}  // namespace zuvek::translation
