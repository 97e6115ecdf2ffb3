/*
 * Checks the registry of object trees and each tree's serial counter. Root objects get tree ids
 * that count up from at least 1, and those ids are looked up under the registry mutex. A single
 * tree hands out serials that stay distinct even when several threads take them at once.
 */
#include "Core/CObjectTree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Core/CObject.h"
#include "Core/CScopedLock.h"
#include "ObjectTestSupport.h"

namespace {

// Takes the registry's recursive mutex around findTree and releases it on return; a null result
// means no tree with that id is registered.
CObjectTree* lookUp(std::int32_t id) {
    CScopedLock<CRecursiveMutex> lock(CObjectTree::registryMutex());
    return CObjectTree::findTree(id);
}

// Giving the root a new tree is what assigns its tree id; CObject::destroy on the root later
// removes that tree's registry record.
CObject* newRoot() {
    CObject* root = new CObject();
    root->initRootLinks(new CObjectTree());
    return root;
}

// Ids count up, a destroyed root takes its record out of the registry, and
// a gone id is never issued again.
TEST(CObjectTreeTest, IdsCountUpAndAreNeverReused) {
    ensurePlainClassInfo();
    CObject* a = newRoot();
    CObject* b = newRoot();
    const std::int32_t idA = a->getTreeId();
    const std::int32_t idB = b->getTreeId();
    EXPECT_GE(idA, 1);
    EXPECT_EQ(idB, idA + 1);
    EXPECT_EQ(lookUp(idA), a->getTree());

    CObject::destroy(a);
    EXPECT_EQ(lookUp(idA), nullptr);
    EXPECT_EQ(lookUp(idB), b->getTree());

    CObject* c = newRoot();
    EXPECT_EQ(c->getTreeId(), idB + 1);
    // The count of issued ids equals the latest id, so issuing started at 1 with no gaps: ids 1,
    // 2, 3 give a count of 3.
    EXPECT_EQ(CObjectTree::issuedIdCount(), std::uint32_t(c->getTreeId()));
    CObject::destroy(b);
    CObject::destroy(c);
    EXPECT_EQ(lookUp(idB), nullptr);
}

// Serials are unique when several threads take them at once.
TEST(CObjectTreeTest, SerialsAreUniqueAcrossThreads) {
    CObjectTree* tree = new CObjectTree();
    constexpr int kThreads = 4, kEach = 2000;
    std::vector<std::vector<std::uint32_t>> taken(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) taken[t].push_back(tree->takeSerial());
        });
    for (std::thread& thread : threads) thread.join();
    std::vector<std::uint32_t> all;
    for (auto& list : taken) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    ASSERT_EQ(all.size(), std::size_t(kThreads * kEach));
    // After sorting, the 8000 serials must be exactly 0 to 7999; any duplicate or gap moves some
    // value off its index.
    for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i);
    // The next serial is 8000, so no increment was lost while the threads ran.
    EXPECT_EQ(tree->takeSerial(), std::uint32_t(kThreads * kEach));
    delete tree;
}

}  // namespace
