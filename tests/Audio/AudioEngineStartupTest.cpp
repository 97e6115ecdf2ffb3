#include <gtest/gtest.h>

#include "Core/CString.h"

// The audio test program starts up like every other test program.
TEST(AudioLayer, StartUpRan) { EXPECT_EQ(CString::emptyString.length(), 0); }
