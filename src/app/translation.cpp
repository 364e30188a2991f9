#include "app/translation.h"

#include <QCoreApplication>
#include <QTranslator>

#include "core/console.h"

namespace zuvek::translation {

QString qt_translations_folder() {
    return QStringLiteral(":/qt-translations");
}

QTranslator* install_qt_russian(const QString& folder) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ru"), folder)) {
        delete translator;
        console::print_line("[System] Перевод Qt не найден: " +
                            (folder + "/qtbase_ru.qm").toStdString());
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace zuvek::translation
