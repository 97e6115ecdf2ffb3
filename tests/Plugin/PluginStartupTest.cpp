// The product's start-up with the shipped resources.

#include <gtest/gtest.h>

#include "Product/ProductStartup.h"

TEST(PluginStartup, ShippedDataSetStartsTheApplication) {
    EXPECT_FALSE(productStartFailed());
}
