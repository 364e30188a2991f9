#include "gui_support/screenshot.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

namespace zuvek::test {

bool save_screenshot(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("ZUVEK_SCREENSHOT_DIR");
    if (folder.isEmpty())
        return true;
    QDir().mkpath(folder);
    // The screen's own pixels, as the display server shows them.
    const QPixmap picture = window->screen()->grabWindow(window->winId());
    return !picture.isNull() && picture.save(QDir(folder).filePath(name + ".png"));
}

}  // namespace zuvek::test
