#include <QApplication>
#include <cstdio>

#include "app/launcher.h"
#include "app/translation.h"
#include "core/cache_trim.h"
#include "core/updater.h"
#include "imaging/imaging.h"
#include "platform/program.h"

int main(int argc, char** argv) {
    zuvek::remove_previous_executable();
    zuvek::clean_cache(5);
    // Before the first worker: see start_vips(). A library that cannot start shows in each
    // resize, which tries again and reports it.
    try {
        zuvek::imaging::start_vips();
    } catch (const std::runtime_error&) {
    }

    QApplication app(argc, argv);
    zuvek::translation::install_qt_russian();
    // Closing destroys the window; an update may destroy it directly. Either ends the loop.
    auto* window = new zuvek::Launcher;
    window->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(window, &QObject::destroyed, &app, &QCoreApplication::quit);
    window->show();
    const int exit_code = app.exec();
    // An in-process update may be moving the old build away or writing the new one: those steps
    // finish, and no new ones start, before the process ends.
    const auto update_file_steps = zuvek::updater::hold_back_file_steps();

    // Workers may still run; leaving without static destructors keeps them from racing them.
    std::fflush(stdout);
    std::fflush(stderr);
    zuvek::platform::end_process(exit_code);
}
