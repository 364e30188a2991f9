#include <gtest/gtest.h>
#include <QApplication>

#include "support/program_end.h"

// Widgets need a QApplication that outlives every test; tests run offscreen.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    zuvek::test::end_test_program(RUN_ALL_TESTS());
}
