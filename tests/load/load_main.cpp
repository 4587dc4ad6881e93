// The load tests' own entry: the process set-up must happen before any thread starts.
#include <gtest/gtest.h>

#include "tests/load/load_support.h"

int main(int argc, char** argv) {
    oxu::test::prepare_load_process();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
