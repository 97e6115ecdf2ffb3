#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

class CCompiledDataSet;

// The template record of a run-time template holder: the stored child
// record of a template node (class tag, empty name, element node) and the
// data set whose strings it indexes. An embedded data set is used in place;
// otherwise the record keeps its own copy of the stored bytes, because the
// loader frees the node stream when the load ends.
class CRunTimeTemplate {
public:
    // Holds one use of dataSet until destroyed. record: the stored child
    // record of size bytes, copied unless inPlace.
    CRunTimeTemplate(CCompiledDataSet* dataSet, const CString& classTag, const std::uint8_t* record,
                     std::uint32_t size, bool inPlace);
    ~CRunTimeTemplate();
    CRunTimeTemplate(const CRunTimeTemplate&) = delete;
    CRunTimeTemplate& operator=(const CRunTimeTemplate&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    const CByteBuffer& getStoredBytes() const { return mStoredBytes; }
    bool isInPlace() const { return mInPlace != 0; }
    // First byte of the stored child record and its size.
    const std::uint8_t* getNode() const { return mNode; }
    std::uint32_t getSize() const { return mSize; }
    const CString& getClassTag() const { return mClassTag; }
    CCompiledDataSet* getDataSet() const { return mDataSet; }

private:
    CByteBuffer mStoredBytes;
    std::uint8_t mInPlace = 0;
    const std::uint8_t* mNode = nullptr;
    std::uint32_t mSize = 0;
    CString mClassTag;
    CCompiledDataSet* mDataSet = nullptr;
};
