#include <gtest/gtest.h>

#include "TestStartup.h"

// Runs the part of the library's static start-up that the tests need, once,
// before any test allocates from the framework.
class OndalisEnvironment : public ::testing::Environment {
public:
    void SetUp() override { testStartup(); }
};

int main(int argc, char** argv) {
    testStartup();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new OndalisEnvironment);
    return RUN_ALL_TESTS();
}
