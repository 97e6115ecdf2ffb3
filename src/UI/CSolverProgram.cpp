/*
 * Keeps a solver program's words in the twelve-word inline array until more are needed, then in
 * one pool block. grow allocates that block and copies the inline words into it, and it
 * reallocates the block later. Once mBlock is set, words() and every writer use it instead of the
 * inline array. Copying, assigning and appending all write through that same choice, and the
 * destructor frees the block.
 */
#include "UI/CSolverProgram.h"

#include <cstring>

#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

CSolverProgram::~CSolverProgram() {
    if (mBlock) memFree(mBlock);
}

// Starts from the member defaults (no block, twelve inline words), so assign makes a block only
// when the source holds more than twelve words.
CSolverProgram::CSolverProgram(const CSolverProgram& source) { assign(source.words(), source.mCount); }

CSolverProgram& CSolverProgram::operator=(const CSolverProgram& source) {
    if (this != &source) assign(source.words(), source.mCount);
    return *this;
}

void CSolverProgram::append(const CSolverProgram& other) {
    const int n = other.mCount;
    if (n <= 0) return;
    if (std::uint32_t(mCount + n) > mCapacity) grow(mCount + n);
    // other may be this program: its words are read after the growth
    std::memmove((mBlock ? mBlock : mInline) + mCount, other.words(), std::size_t(n) * sizeof(std::uint32_t));
    mCount += n;
}

void CSolverProgram::assign(const std::uint32_t* words, int count) {
    if (count <= 0) {
        mCount = 0;
        return;
    }
    if (std::uint32_t(count) > mCapacity) {
        mCount = 0;  // the old words are not kept
        grow(count);
    }
    std::memmove(mBlock ? mBlock : mInline, words, std::size_t(count) * sizeof(std::uint32_t));
    mCount = count;
}

bool CSolverProgram::equals(const std::uint32_t* other, int count) const {
    // memcmp is not called for zero words, so other is not read when both programs are empty.
    return count == mCount &&
           (count == 0 || std::memcmp(words(), other, std::size_t(count) * sizeof(std::uint32_t)) == 0);
}

void CSolverProgram::grow(int needed) {
    const std::uint32_t capacity = bufGrowCapacity(mCapacity, std::uint64_t(needed));
    const std::size_t bytes = std::size_t(capacity) * sizeof(std::uint32_t);
    if (mBlock) {
        mBlock = static_cast<std::uint32_t*>(memRealloc(mBlock, bytes));
    } else {
        auto* block = static_cast<std::uint32_t*>(memAlloc(bytes));
        // Leaving the inline array: its mCount words move into the new block, while memRealloc
        // above carries a block's words over itself. Adding a thirteenth word takes this path with
        // mCount 12.
        std::memcpy(block, mInline, std::size_t(mCount) * sizeof(std::uint32_t));
        mBlock = block;
    }
    mCapacity = capacity;
}
