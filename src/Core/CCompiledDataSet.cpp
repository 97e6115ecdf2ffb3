/*
 * Owns a compiled data set's string table and checks its node records before they are used.
 * setTable frees any earlier table, validates every offset and builds one CString per string.
 * checkNode then walks the records recursively through checkNodeAt, which tests each u16 string
 * index against those built strings, so setTable has to succeed first.
 */
#include "Core/CCompiledDataSet.h"

#include <cstring>

CCompiledDataSet::~CCompiledDataSet() { freeTable(); }

void CCompiledDataSet::release(CCompiledDataSet* dataSet) {
    if (dataSet && --dataSet->mUseCount == 0) delete dataSet;
}

void CCompiledDataSet::freeTable() {
    // An in-place table lies in the library's data, so only an owned block is freed.
    if (!mInPlace && mTable) memFree(const_cast<std::uint8_t*>(mTable));
    mTable = nullptr;
}

bool CCompiledDataSet::setTable(const std::uint8_t* table, std::uint32_t tableBytes, std::int32_t count,
                                bool inPlace, CString& reason) {
    freeTable();
    mStrings.clear();
    // The table is taken before any check, so the destructor frees an owned block even when
    // setTable fails.
    mTable = table;
    mInPlace = inPlace ? 1 : 0;
    mStringCount = 0;

    // The offset array needs 4 bytes per string: count 3 needs 12, so a tableBytes of 10 fails.
    // The 64-bit product stops a large count from wrapping.
    if (count < 0 || std::uint64_t(count) * 4 > tableBytes) {
        reason = "string count does not fit the table";
        return false;
    }
    // Every text must end inside the table: none may start after the last
    // NUL of the string area.
    const std::uint32_t areaStart = std::uint32_t(count) * 4;
    std::uint32_t lastNul = 0;
    bool hasNul = false;
    // Scans back to the last NUL at or after areaStart. For example, with tableBytes 20 and
    // areaStart 12, a NUL at byte 19 gives lastNul 19.
    for (std::uint32_t i = tableBytes; i > areaStart; --i) {
        if (table[i - 1] == 0) {
            lastNul = i - 1;
            hasNul = true;
            break;
        }
    }
    mStrings.items().reserve(count);
    for (std::int32_t i = 0; i < count; ++i) {
        const std::uint32_t offset = dataSetU32(table + 4 * std::uint32_t(i));
        // An offset at or before lastNul has a NUL after it inside the table, so setUtf8 stops
        // within the table.
        if (offset < areaStart || !hasNul || offset > lastNul) {
            reason = "string offset outside the string area";
            // The strings are dropped and mStringCount stays 0, so checkIndex then rejects every
            // index.
            mStrings.clear();
            return false;
        }
        mStrings.addNew()->setUtf8(reinterpret_cast<const char*>(table + offset));
    }
    mStringCount = count;
    return true;
}

bool CCompiledDataSet::checkIndex(std::uint32_t index, CString& reason) const {
    if (index < std::uint32_t(mStrings.count())) return true;
    reason = "string index out of range";
    return false;
}

bool CCompiledDataSet::checkNode(const std::uint8_t*& position, const std::uint8_t* end, bool skipTagAndName,
                                 CString& reason) const {
    if (skipTagAndName) {
        if (end - position < 4) {
            reason = "data ends inside a record";
            return false;
        }
        // The leading record's tag and name are u16 string indices; the node after them starts at
        // depth 0.
        if (!checkIndex(dataSetU16(position), reason) || !checkIndex(dataSetU16(position + 2), reason)) return false;
        position += 4;
    }
    return checkNodeAt(position, end, 0, reason);
}

bool CCompiledDataSet::checkNodeAt(const std::uint8_t*& position, const std::uint8_t* end, int depth,
                                   CString& reason) const {
    // Each nested child or template record adds one level, so depth 256 is refused before anything
    // is read.
    if (depth >= kMaxDepth) {
        reason = "records nested too deeply";
        return false;
    }
    // Work goes through p, and position is set only on success, so a failure leaves the caller's
    // position unchanged.
    const std::uint8_t* p = position;
    if (end - p < 1) {
        reason = "data ends inside a record";
        return false;
    }
    const std::uint8_t kind = *p++;
    if (kind != 0) {
        // Template: class tag, size, and one element record within the size.
        if (end - p < 6) {
            reason = "data ends inside a template";
            return false;
        }
        if (!checkIndex(dataSetU16(p), reason)) return false;
        const std::uint32_t size = dataSetU32(p + 2);
        p += 6;
        // The size is compared in 64 bits with the bytes left, so a huge size cannot push the
        // pointer past end.
        if (std::uint64_t(size) > std::uint64_t(end - p)) {
            reason = "template size beyond the end of the data";
            return false;
        }
        const std::uint8_t* stored = p;
        const std::uint8_t* storedEnd = p + size;
        // Five bytes are the minimum: u16 tag, u16 name and the kind byte of the stored element.
        if (storedEnd - stored < 5) {
            reason = "template too small for its record";
            return false;
        }
        if (!checkIndex(dataSetU16(stored), reason) || !checkIndex(dataSetU16(stored + 2), reason)) return false;
        stored += 4;
        if (*stored != 0) {
            reason = "template record is not an element";
            return false;
        }
        // The stored element is bounded by storedEnd, not end. The outer walk resumes at storedEnd
        // even when the element ends earlier within the size.
        if (!checkNodeAt(stored, storedEnd, depth + 1, reason)) return false;
        position = storedEnd;
        return true;
    }

    if (end - p < 2) {
        reason = "data ends inside an element";
        return false;
    }
    const std::uint32_t attributeCount = dataSetU16(p);
    p += 2;
    // Each attribute is a u16 name and a u16 value, 4 bytes, so count 3 needs 12 bytes left.
    if (std::uint64_t(attributeCount) * 4 > std::uint64_t(end - p)) {
        reason = "attribute count beyond the end of the data";
        return false;
    }
    for (std::uint32_t i = 0; i < attributeCount; ++i, p += 4)
        if (!checkIndex(dataSetU16(p), reason) || !checkIndex(dataSetU16(p + 2), reason)) return false;
    if (end - p < 2) {
        reason = "data ends inside an element";
        return false;
    }
    const std::uint32_t childCount = dataSetU16(p);
    p += 2;
    // Children are not size-checked as a whole, because each child's length is known only after
    // its recursive check advances p.
    for (std::uint32_t i = 0; i < childCount; ++i) {
        if (end - p < 4) {
            reason = "child count beyond the end of the data";
            return false;
        }
        if (!checkIndex(dataSetU16(p), reason) || !checkIndex(dataSetU16(p + 2), reason)) return false;
        p += 4;
        if (!checkNodeAt(p, end, depth + 1, reason)) return false;
    }
    position = p;
    return true;
}
