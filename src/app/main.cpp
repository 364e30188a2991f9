#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/launcher.h"
#include "core/cache_trim.h"

int main(int argc, char** argv) {
    zuvek::remove_previous_executable();
    zuvek::clean_cache(5);

    QApplication app(argc, argv);
    // Closing destroys the window; an update may destroy it directly. Either ends the loop.
    auto* window = new zuvek::Launcher;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    window->show();
    const int exit_code = app.exec();

    // Workers may still run; leaving without static destructors keeps them from racing them.
    std::fflush(stdout);
    std::fflush(stderr);
    std::quick_exit(exit_code);
}
