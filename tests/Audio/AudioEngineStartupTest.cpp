#include <gtest/gtest.h>

#include "Core/CString.h"

// The audio engine's test program starts up like every other test program:
// the pools and the global empty string exist before the first test.
TEST(AudioEngineStartup, StartUpRan) { EXPECT_EQ(CString::emptyString.length(), 0); }
