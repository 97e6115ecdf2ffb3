/*
 * Checks the process-wide resource registry keyed by name. Registering stores the caller's pointer
 * and size as given. A second registration under an equal name replaces the entry instead of
 * adding one. Removal reports whether the name was present.
 */
#include "Core/CResourceMap.h"

#include <gtest/gtest.h>

#include "Core/CString.h"

TEST(CResourceMap, RegisterFindReplaceRemove) {
    static const std::uint8_t first[3] = {1, 2, 3};
    static const std::uint8_t second[2] = {9, 8};
    // The registry is shared by every test, so only the change from this starting count is
    // checked.
    const int before = CResourceMap::getCount();
    const CString name("test/ResourceMap_a.xml");

    EXPECT_EQ(CResourceMap::find(name), nullptr);
    CResourceMap::registerResource(name, first, 3);
    const CResourceEntry* entry = CResourceMap::find(name);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->data, first);
    EXPECT_EQ(entry->size, 3u);

    // Names compare by code point: a wide string with the same characters
    // finds the entry; another case does not.
    EXPECT_EQ(CResourceMap::find(CString(U"test/ResourceMap_a.xml")), entry);
    EXPECT_EQ(CResourceMap::find(CString("test/resourcemap_a.xml")), nullptr);

    CResourceMap::registerResource(name, second, 2);
    EXPECT_EQ(CResourceMap::getCount(), before + 1);
    EXPECT_EQ(CResourceMap::find(name)->data, second);
    EXPECT_EQ(CResourceMap::find(name)->size, 2u);

    EXPECT_TRUE(CResourceMap::unregisterResource(name));
    EXPECT_FALSE(CResourceMap::unregisterResource(name));
    EXPECT_EQ(CResourceMap::find(name), nullptr);
    EXPECT_EQ(CResourceMap::getCount(), before);
}
