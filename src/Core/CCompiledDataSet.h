#pragma once

#include <cstddef>
#include <cstdint>

#include "Core/CMemPool.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"

// One loaded compiled data set: its string table, shared by the loader while
// it runs and by every template holder made from it (one use each). The node
// records index the strings by u16.
//
// Format of a compiled data set (little-endian, offsets from its first byte):
//   0          i32 n, the number of strings
//   4          i32 table bytes: the offset array and the string area together
//   8          n x i32 offsets; string i starts at 8 + offsets[i]
//   8 + 4n     the string area: NUL-terminated UTF-8 texts
//   8 + table  the root record (u16 tag, u16 name, node); nothing follows
// Node: u8 kind; kind 0 (element): u16 attribute count, that many pairs of
// u16 name and u16 value, u16 child count, that many child records (u16 tag,
// u16 name, node). Any other kind (template): u16 class tag, u32 size S, and
// S bytes holding one stored child record whose tag is the class tag and
// whose name is the empty text.
class CCompiledDataSet {
public:
    // Deepest nesting of records the loader accepts (the data sets need a
    // few dozen levels); deeper data is rejected as damaged.
    static constexpr int kMaxDepth = 256;

    CCompiledDataSet() = default;
    ~CCompiledDataSet();
    CCompiledDataSet(const CCompiledDataSet&) = delete;
    CCompiledDataSet& operator=(const CCompiledDataSet&) = delete;

    static void* operator new(std::size_t size) { return memAlloc(size); }
    static void operator delete(void* block) noexcept { memFree(block); }

    // Uses: 1 when made; a holder adds one. Dropping the last use deletes
    // the record.
    void addUse() { ++mUseCount; }
    static void release(CCompiledDataSet* dataSet);
    std::uint32_t getUseCount() const { return mUseCount; }

    // Takes the table of count strings at table (tableBytes bytes: the offset
    // array and the string area). inPlace: table lies in the library's data
    // and stays there; otherwise table is a memAlloc block that this record
    // now owns (also on failure). Every offset must fall inside the string
    // area with a NUL after it; false (reason set) when not.
    bool setTable(const std::uint8_t* table, std::uint32_t tableBytes, std::int32_t count, bool inPlace,
                  CString& reason);

    std::int32_t getStringCount() const { return mStringCount; }
    bool isInPlace() const { return mInPlace != 0; }
    const std::uint8_t* getTable() const { return mTable; }
    // String index, or null when the index is out of range.
    const CString* getString(std::uint32_t index) const {
        return index < std::uint32_t(mStrings.count()) ? mStrings.at(int(index)) : nullptr;
    }

    // Checks the node records in [position, end): that each fits, that every
    // string index is in range, that templates hold an element record within
    // their size and that nesting stays below kMaxDepth. skipTagAndName: the
    // data begins with a record (tag and name) rather than a node. On success
    // position is after the node; false (reason set) otherwise.
    bool checkNode(const std::uint8_t*& position, const std::uint8_t* end, bool skipTagAndName,
                   CString& reason) const;

private:
    bool checkNodeAt(const std::uint8_t*& position, const std::uint8_t* end, int depth, CString& reason) const;
    bool checkIndex(std::uint32_t index, CString& reason) const;
    void freeTable();

    std::uint32_t mUseCount = 1;
    std::int32_t mStringCount = 0;
    const std::uint8_t* mTable = nullptr;
    std::uint8_t mInPlace = 0;
    COwnedArray<CString> mStrings;
};

// Little-endian reads of the node records (any alignment).
inline std::uint16_t dataSetU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t dataSetU32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}
