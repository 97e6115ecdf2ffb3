#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/COutputStream.h"

class CByteBuffer;
class CError;

// Growable in-memory sink in which messages, chunks, presets and state blobs
// are built before the bytes are handed on. It only appends chunks and never
// moves them: the first 1024 bytes live inside the object, the next five
// chunks have 2048 bytes and every later one 32768 (or the rest of a larger
// write). Its writes never fail.
class CWriteSeqBuffer : public CTrvMemAllocator, public COutputStream {
public:
    static constexpr std::uint32_t kInlineChunkSize = 1024;
    static constexpr std::uint32_t kSmallChunkSize = 2048;
    static constexpr std::uint32_t kLargeChunkSize = 32768;
    // Chunks opened while the list holds fewer than this many are small.
    static constexpr int kSmallChunkLimit = 6;

    CWriteSeqBuffer();
    ~CWriteSeqBuffer() override;
    CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
    CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;

    CError* write(const void* data, std::uint32_t count) override;
    CError* writeText(const char* text, bool terminator) override;
    CError* writeText(const char32_t* text, bool terminator) override;

    // Total number of bytes written.
    std::uint32_t getSize() const;
    // Drops all contents and frees every chunk but the inline one.
    void clear();
    // Moves the whole contents into out (exactly getSize bytes) and leaves
    // this buffer empty.
    void getData(CByteBuffer& out);
    // Writes every chunk in order to target (the last one even when empty);
    // the contents stay.
    CError* writeTo(COutputStream& target);
    // Writes every chunk in order to the standard output.
    void writeToStdout();
    // Copies every chunk in order to destination, which holds getSize bytes.
    void copyTo(void* destination) const;

    // Number of chunks, the inline one included, and the size of the chunk
    // being written.
    int getChunkCount() const { return mChunks.count(); }
    std::uint32_t getCurrentChunkSize() const { return mChunkSize; }

private:
    struct Chunk {
        std::uint8_t* data;
        std::uint32_t size;  // bytes used; not kept up to date for the current chunk
    };

    // Closes the current chunk with used bytes and opens a new one of at least
    // minSize bytes.
    void openChunk(std::uint32_t used, std::uint32_t minSize);
    void freeChunks();

    std::uint32_t mChunkSize;  // size of the current chunk
    std::uint32_t mFree;       // bytes still free in it
    std::uint8_t* mWrite;      // next byte to write in it
    CArray<Chunk> mChunks;
    std::uint8_t mInline[kInlineChunkSize];
};
