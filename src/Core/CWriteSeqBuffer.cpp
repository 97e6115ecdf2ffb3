/*
 * Appends bytes into a chain of chunks: the first is the inline array and later ones come from
 * memAlloc. Only the current chunk tracks its fill, through mChunkSize and mFree; openChunk stores
 * the used count into the chunk it closes. getSize, copyTo, writeTo and writeToStdout take the
 * stored sizes for earlier chunks and mChunkSize - mFree for the last one.
 */
#include "Core/CWriteSeqBuffer.h"

#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"

CWriteSeqBuffer::CWriteSeqBuffer() : mChunkSize(0), mFree(0), mWrite(nullptr) {
    clear();
}

CWriteSeqBuffer::~CWriteSeqBuffer() {
    freeChunks();
}

void CWriteSeqBuffer::freeChunks() {
    // Starts at 1 because chunk 0 is mInline, not a heap block.
    for (int i = 1; i < mChunks.count(); ++i) memFree(mChunks[i].data);
}

void CWriteSeqBuffer::clear() {
    freeChunks();
    mChunks.clear();
    // Re-adds the inline chunk, so mChunks is never empty and last() is valid.
    mChunks.add(Chunk{mInline, 0});
    mChunkSize = kInlineChunkSize;
    mFree = kInlineChunkSize;
    mWrite = mInline;
}

void CWriteSeqBuffer::openChunk(std::uint32_t used, std::uint32_t minSize) {
    mChunks.last().size = used;
    // After clear, the first openChunk sees a count of 1; counts 1 to 5 give five 2048-byte
    // chunks, and later chunks get 32768.
    std::uint32_t size = mChunks.count() < kSmallChunkLimit ? kSmallChunkSize : kLargeChunkSize;
    // A larger write gets one chunk that holds its whole rest.
    if (minSize > size) size = minSize;
    // Blocks above the largest size class come from the large-block allocator.
    std::uint8_t* data = static_cast<std::uint8_t*>(memAlloc(size));
    mChunks.add(Chunk{data, 0});
    mChunkSize = size;
    mFree = size;
    mWrite = data;
}

CError* CWriteSeqBuffer::write(const void* data, std::uint32_t count) {
    const std::uint8_t* source = static_cast<const std::uint8_t*>(data);
    if (mFree >= count) {
        if (count > 0) std::memcpy(mWrite, source, count);
        mWrite += count;
        mFree -= count;
        return nullptr;
    }
    // Fill the current chunk, then put the rest into one new chunk.
    const std::uint32_t head = mFree;
    if (head > 0) std::memcpy(mWrite, source, head);
    const std::uint32_t rest = count - head;
    // The current chunk is now full, so its used size is its whole size.
    openChunk(mChunkSize, rest);
    std::memcpy(mWrite, source + head, rest);
    mWrite += rest;
    mFree -= rest;
    return nullptr;
}

CError* CWriteSeqBuffer::writeText(const char* text, bool terminator) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // An 8-bit character is one code point: one or two bytes of UTF-8.
        if (mFree < 2) openChunk(mChunkSize - mFree, 0);
        const int n = encodeUtf8(*p, mWrite);
        mWrite += n;
        mFree -= std::uint32_t(n);
    }
    if (terminator) {
        const std::uint8_t zero = 0;
        write(&zero, 1);
    }
    return nullptr;
}

CError* CWriteSeqBuffer::writeText(const char32_t* text, bool terminator) {
    for (const char32_t* p = text; *p; ++p) {
        // A code point can take up to four bytes of UTF-8.
        if (mFree < 4) openChunk(mChunkSize - mFree, 0);
        const int n = encodeUtf8(*p, mWrite);
        mWrite += n;
        mFree -= std::uint32_t(n);
    }
    if (terminator) {
        const std::uint8_t zero = 0;
        write(&zero, 1);
    }
    return nullptr;
}

std::uint32_t CWriteSeqBuffer::getSize() const {
    std::uint32_t total = 0;
    const int last = mChunks.count() - 1;
    for (int i = 0; i < last; ++i) total += mChunks[i].size;
    // The current chunk's size field is stale, so its fill comes from mChunkSize - mFree.
    return total + (mChunkSize - mFree);
}

void CWriteSeqBuffer::copyTo(void* destination) const {
    std::uint8_t* out = static_cast<std::uint8_t*>(destination);
    const int last = mChunks.count() - 1;
    for (int i = 0; i < last; ++i) {
        if (mChunks[i].size > 0) std::memcpy(out, mChunks[i].data, mChunks[i].size);
        out += mChunks[i].size;
    }
    const std::uint32_t used = mChunkSize - mFree;
    if (used > 0) std::memcpy(out, mChunks[last].data, used);
}

void CWriteSeqBuffer::getData(CByteBuffer& out) {
    out.reallocate(getSize());
    copyTo(out.data());
    // Frees the heap chunks after copying, leaving out with the only copy.
    clear();
}

CError* CWriteSeqBuffer::writeTo(COutputStream& target) {
    const int last = mChunks.count() - 1;
    for (int i = 0; i < last; ++i) TRV_CHECK(target.write(mChunks[i].data, mChunks[i].size));
    TRV_CHECK(target.write(mChunks[last].data, mChunkSize - mFree));
    return nullptr;
}

void CWriteSeqBuffer::writeToStdout() {
    const int last = mChunks.count() - 1;
    for (int i = 0; i < last; ++i) std::fwrite(mChunks[i].data, 1, mChunks[i].size, stdout);
    std::fwrite(mChunks[last].data, 1, mChunkSize - mFree, stdout);
}
