#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"

// Hears that an item of a shared store was written; source is the writer
// named in the write (null allowed).
class CAudioParamSharedStoreListener {
public:
    virtual void onSharedItemChanged(void* source) = 0;

protected:
    ~CAudioParamSharedStoreListener() = default;
};

// The application-data store that shared parameters keep their value in
// (the product's, the maker family's or the global store). Items are named;
// text items are stream strings in a chunk of kind "dstr", raw items chunks
// of another kind. After a write every listener attached to the item is told
// in the writing thread, with no lock of the store held. A store is shared by
// every instance of the process, so a write reaches the shared parameters of
// all of them.
class CAudioParamSharedStore {
public:
    // "dstr" and "adat" (first character in the lowest byte).
    static constexpr std::uint32_t kTextChunkId = 0x72747364u;
    static constexpr std::uint32_t kRawChunkId = 0x74616461u;

    // The text item, defaultText when the item is missing, the empty text
    // when it cannot be read.
    virtual CString readString(const CString& name, const CString& defaultText) = 0;
    virtual void writeString(const CString& name, const CString& text, void* source) = 0;
    // The item's bytes, or an empty buffer.
    virtual void read(const CString& name, CByteBuffer& out, std::uint32_t chunkId) = 0;
    virtual void write(const CString& name, const CByteBuffer& bytes, void* source, std::uint32_t chunkId) = 0;
    // Attaches a listener to one item (leaving any earlier item); detach
    // before the listener goes.
    virtual void attachItemListener(CAudioParamSharedStoreListener* listener, const CString& name) = 0;
    virtual void detachItemListener(CAudioParamSharedStoreListener* listener) = 0;

protected:
    ~CAudioParamSharedStore() = default;
};
