#include "Audio/CAudioBlockPoolSet.h"

CAudioBlockPoolSet::~CAudioBlockPoolSet() {
    // Workspaces and op contexts first: a workspace may still hold blocks.
    releaseFilterResources();
    for (std::int32_t i = mPools.count() - 1; i >= 0; --i) delete mPools[i];
    mPools.release();
}

CAudioBlockPool* CAudioBlockPoolSet::getPool(std::int32_t index) {
    if (index >= mPools.count()) mPools.setCount(index + 1);  // new entries are null
    CAudioBlockPool*& pool = mPools[index];
    if (!pool) pool = new CAudioBlockPool();
    return pool;
}

void CAudioBlockPoolSet::retainBlock(void* block) {
    if (block) CAudioBlockPool::addRef(block);
}

void CAudioBlockPoolSet::releaseBlock(void* block) {
    if (block) CAudioBlockPool::release(block);
}
