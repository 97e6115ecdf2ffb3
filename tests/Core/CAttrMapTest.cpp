#include "Core/CAttrMap.h"

#include <gtest/gtest.h>

#include "ObjectTestSupport.h"

namespace {

// Both name forms reach the same node; 8-bit names find 32-bit keys by code
// point; a new node is empty.
TEST(CAttrMapTest, NamesReachNodesByCodePoint) {
    CAttrMap map;
    CAttrMap::Node* width = map.getOrCreate("width");
    EXPECT_EQ(width->value.kind(), CAttrValue::kEmpty);
    EXPECT_EQ(width->value.flags(), 0);
    EXPECT_EQ(map.getOrCreate(CString("width")), width);
    EXPECT_EQ(map.getOrCreate("width"), width);

    CAttrMap::Node* wide = map.getOrCreate(CString(U"caf\u00e9"));
    EXPECT_EQ(map.findName("caf\xe9"), wide);  // Latin-1 e-acute
    for (const char* name : {"a", "wid", "widthx", "", "caf"}) map.getOrCreate(name);
    EXPECT_EQ(map.count(), 7);
    for (const char* name : {"a", "wid", "widthx", "", "caf", "width"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(map.findName(name), nullptr);
        EXPECT_EQ(utf8(map.findName(name)->key), name);
    }
    EXPECT_EQ(map.findName("w"), nullptr);
    EXPECT_EQ(map.findAttr("zzz"), nullptr);
    EXPECT_EQ(map.findAttr(CString("width")), &width->value);
}

}  // namespace
