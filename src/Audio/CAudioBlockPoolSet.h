#pragma once

#include <cstdint>

#include "Audio/CAudioBlockPool.h"
#include "Audio/Filters/CFilterContext.h"
#include "Core/CArray.h"

// The block pools of one plug-in instance, by pool number, made on first use.
// The set owns its pools and every block on their free lists; blocks still
// handed out when the set is destroyed are not tracked. It is also the filter
// context of the instance's filter modules: it lends their op contexts and
// owns their workspaces, and op arguments are its blocks, referenced through
// the blocks' own counts.
class CAudioBlockPoolSet : public CFilterContext {
public:
    CAudioBlockPoolSet() = default;
    ~CAudioBlockPoolSet() override;

    // The pool with that index (>= 0), made on first use.
    CAudioBlockPool* getPool(std::int32_t index);
    // Entries in the pool array (made or not).
    std::int32_t getPoolCount() const { return mPools.count(); }
    // The pool at index when it has been made, else null.
    CAudioBlockPool* peekPool(std::int32_t index) const {
        return index >= 0 && index < mPools.count() ? mPools[index] : nullptr;
    }

    void retainBlock(void* block) override;
    void releaseBlock(void* block) override;

private:
    CArray<CAudioBlockPool*> mPools;
};
