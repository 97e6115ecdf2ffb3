/*
 * Tests the block pool set. getPool creates pools lazily and fills the gaps in its array with null
 * entries. Destroying the set frees the blocks on its free lists, deletes registered workspaces
 * and frees idle op contexts. The set also acts as a filter context whose block retain and release
 * go through the pool reference counts.
 */
#include <gtest/gtest.h>

#include "Audio/CAudioBlockPoolSet.h"
#include "Audio/Filters/CFilterOpContext.h"
#include "Audio/Filters/CKRSTWContextWorkspace.h"

namespace {

// Counts its own destruction through an int owned by the test, so the test can see that the set
// deleted it.
class CountedWorkspace : public CKRSTWContextWorkspace {
public:
    explicit CountedWorkspace(int* deaths) : mDeaths(deaths) {}
    ~CountedWorkspace() override { ++*mDeaths; }

private:
    int* mDeaths;
};

}  // namespace

TEST(CAudioBlockPoolSet, GetPoolGrowsTheArrayWithEmptyEntriesAndKeepsPools) {
    CAudioBlockPoolSet set;
    EXPECT_EQ(set.getPoolCount(), 0);
    // On an empty set, asking for index 3 makes four entries, and only the entry at index 3 holds
    // a pool. peekPool never creates one.
    CAudioBlockPool* p3 = set.getPool(3);
    ASSERT_NE(p3, nullptr);
    EXPECT_EQ(set.getPoolCount(), 4);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(set.peekPool(i), nullptr);
    EXPECT_EQ(set.peekPool(3), p3);
    EXPECT_EQ(set.getPool(3), p3);
    for (int list = 0; list < CAudioBlockPool::kListCount; ++list) EXPECT_EQ(p3->freeListHead(list), nullptr);

    CAudioBlockPool* p0 = set.getPool(0);
    EXPECT_NE(p0, p3);
    EXPECT_EQ(set.getPoolCount(), 4);
    EXPECT_EQ(set.peekPool(0), p0);
    CAudioBlockPool* p20 = set.getPool(20);
    EXPECT_EQ(set.getPoolCount(), 21);
    EXPECT_EQ(set.peekPool(3), p3);
    EXPECT_EQ(set.peekPool(19), nullptr);
    EXPECT_EQ(set.peekPool(20), p20);
}

// The set frees every block on its pools' free lists, deletes registered
// workspaces and frees idle op contexts; the sanitizer build's leak check
// finds anything left over.
TEST(CAudioBlockPoolSet, DestructionFreesBlocksWorkspacesAndOpContexts) {
    int deaths = 0;
    {
        CAudioBlockPoolSet set;
        CAudioBlockPool* pool = set.getPool(1);
        // These sizes fall on different free lists. The 70000-byte request is above 65536 bytes,
        // so it goes to the large list.
        double* blocks[4] = {pool->alloc(100), pool->alloc(5000), pool->alloc(70000), pool->alloc(100)};
        for (double* b : blocks) CAudioBlockPool::release(b);
        // Two workspaces under different keys: the death count must reach 2 once the set is gone.
        set.registerWorkspace(7, new CountedWorkspace(&deaths));
        set.registerWorkspace(CFilterContext::kFilterWorkspaceKey, new CountedWorkspace(&deaths));
        CFilterOpContext* op1 = set.takeOpContext();
        CFilterOpContext* op2 = set.takeOpContext();
        set.returnOpContext(op1);
        set.returnOpContext(op2);
        EXPECT_EQ(set.getIdleOpContextCount(), 2);
    }
    EXPECT_EQ(deaths, 2);
}

TEST(CAudioBlockPoolSet, FilterArgumentsAreReferencedThroughTheBlockCounts) {
    CAudioBlockPoolSet set;
    CAudioBlockPool* pool = set.getPool(0);
    double* block = pool->alloc(1024);
    // The set is used only through its CFilterContext base.
    CFilterContext* context = &set;
    context->retainBlock(block);
    // retainBlock adds one reference to the single reference that alloc gave.
    EXPECT_EQ(CAudioBlockPool::refCount(block), 2u);
    context->releaseBlock(block);
    EXPECT_EQ(CAudioBlockPool::refCount(block), 1u);
    context->releaseBlock(block);
    // After the last release, the 1024-byte block heads free list 1, the step for 513 to 1024
    // bytes.
    EXPECT_EQ(pool->freeListHead(1), block);
}
