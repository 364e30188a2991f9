#include <gtest/gtest.h>

#include "support/program_end.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    zuvek::test::end_test_program(RUN_ALL_TESTS());
}
