#include <gtest/gtest.h>
#include <QApplication>
#include <cstdio>

#include "platform/program.h"

#ifdef ZUVEK_SANITIZED
#include <sanitizer/lsan_interface.h>
#endif

// Widgets need a QApplication that outlives every test; tests run offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // As in the launcher: background workers a test left running (a version check, a picture
    // download) must not race the static destructors.
    std::fflush(nullptr);
#ifdef ZUVEK_SANITIZED
    // Ending the process skips the leak check that a normal exit ends with.
    __lsan_do_leak_check();
#endif
    zuvek::platform::end_process(result);
}
