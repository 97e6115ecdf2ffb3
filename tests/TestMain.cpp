#include <gtest/gtest.h>

#include "TestStartup.h"

int main(int argc, char** argv) {
    // The part of the library's static start-up that the tests need, once,
    // before any test allocates from the framework.
    testStartup();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
