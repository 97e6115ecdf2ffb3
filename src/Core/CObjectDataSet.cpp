// CObject: loading compiled data sets and building objects from their node
// records (format: Core/CCompiledDataSet.h).

#include <cstring>

#include "Core/CApplication.h"
#include "Core/CByteBuffer.h"
#include "Core/CCompiledDataSet.h"
#include "Core/CInputStream.h"
#include "Core/CLog.h"
#include "Core/CObject.h"
#include "Core/CResourceReader.h"
#include "Core/CRunTimeTemplate.h"
#include "Platform/CMonotonicClock.h"

namespace {

// Builds the error for data that fails a check in loadXMLData. It is tagged with the loading
// object's name and carries the data set name and the reason text.
CError* damagedError(const CString& dataSetName, const CString& reason, const CString& context) {
    return TRV_ERROR_CTX(context, "@trvstr_CObject_loadXMLData_Damaged Compiled data set '%1' is damaged: %2.",
                         dataSetName, reason);
}

// Reads of the node records. The data is checked before it is built
// (CCompiledDataSet::checkNode); these checks only keep a build of unchecked
// bytes inside its bounds.
struct NodeCursor {
    // A reference to the caller's pointer, so every read moves the caller's position too.
    // buildFromNodes relies on this: after a recursive call, position already points past the
    // child's node, at the next sibling.
    const std::uint8_t*& p;
    const std::uint8_t* end;

    // True when at least n bytes remain before end. n is 64-bit, so a count taken from the data
    // cannot wrap. Example: with 3 bytes left, has(4) is false.
    bool has(std::uint64_t n) const { return std::uint64_t(end - p) >= n; }
    std::uint8_t u8() { return *p++; }
    std::uint16_t u16() {
        const std::uint16_t v = dataSetU16(p);
        p += 2;
        return v;
    }
    std::uint32_t u32() {
        const std::uint32_t v = dataSetU32(p);
        p += 4;
        return v;
    }
};

CError* truncatedError() {
    return TRV_ERROR("@trvstr_CObject_buildFromNodes_Damaged Compiled data is damaged.");
}

}  // namespace

// Reads the 8-byte header (string count, then table size in bytes, 4 bytes each) from the stream,
// checks both sizes, then reads the table into a new block and hands it to the data set. The false
// argument marks the table as not in place.
CError* CObject::readStringTable(CCompiledDataSet* dataSet, CInputStream& stream) {
    std::uint8_t header[8];
    if (CError* error = stream.read(header, 4)) return TRV_FRAME(error);
    if (CError* error = stream.read(header + 4, 4)) return TRV_FRAME(error);
    // A value of 2^31 or more turns negative here, and the check below refuses it.
    const std::int32_t count = std::int32_t(dataSetU32(header));
    const std::int32_t tableBytes = std::int32_t(dataSetU32(header + 4));

    // The sizes come from outside: they must fit the data before anything is
    // allocated for them.
    std::uint64_t left = 0;
    const bool knowsLeft = stream.getBytesLeft(&left);
    // Each string needs at least 4 bytes of table. Example: 10 strings in 30 bytes fails, because
    // 40 > 30. The product is taken in 64 bits so a large count cannot overflow. When the stream
    // cannot report what is left, only the size checks apply.
    if (tableBytes < 0 || count < 0 || std::int64_t(count) * 4 > tableBytes ||
        (knowsLeft && std::uint64_t(tableBytes) > left))
        return TRV_ERROR("@trvstr_CObject_readStringTable_Invalid Invalid string table (%1 strings, %2 bytes).",
                         CString::fromInt(count), CString::fromInt(tableBytes));

    // At least one byte is allocated, so an empty table still gets a block.
    std::uint8_t* table = static_cast<std::uint8_t*>(memAlloc(tableBytes > 0 ? std::size_t(tableBytes) : 1));
    if (CError* error = stream.read(table, tableBytes)) {
        memFree(table);
        return TRV_FRAME(error);
    }
    CString reason;
    if (!dataSet->setTable(table, std::uint32_t(tableBytes), count, false, reason))
        return TRV_ERROR("@trvstr_CObject_readStringTable_Invalid Invalid string table: %1.", reason);
    return nullptr;
}

// Opens the resource and sets up the string table, either used in place from the reader's memory
// or read from the stream. It then refuses a damaged or non-element root, builds this object from
// the root node, and logs the load time.
CError* CObject::loadXMLData(const CString& name, bool runPasses) {
    const std::uint64_t t0 = CMonotonicClock::nowRaw();
    const CString& context = getFullName();

    CResourceReader reader;
    if (CError* error = reader.open(name)) return TRV_FRAME_CTX(error, context);

    // Released on every error path below and again at the end.
    CCompiledDataSet* dataSet = new CCompiledDataSet();
    CByteBuffer nodes;  // the node stream of a file
    const std::uint8_t* position;
    const std::uint8_t* end;
    bool inPlace;
    std::uint64_t size = 0;
    const std::uint8_t* memory = reader.getMemoryPtr();
    // In place only when the reader exposes its memory and holds at least the 8-byte header.
    if (memory && reader.getBytesLeft(&size) && size >= 8) {
        // Embedded: table and nodes are used where they are.
        inPlace = true;
        const std::int32_t count = std::int32_t(dataSetU32(memory));
        const std::uint32_t tableBytes = dataSetU32(memory + 4);
        CString reason;
        // The bound is tested before setTable runs. Because size >= 8, size - 8 cannot underflow.
        // Example: size 100 and tableBytes 95 is refused, since 95 > 92.
        if (tableBytes > size - 8 || !dataSet->setTable(memory + 8, tableBytes, count, true, reason)) {
            // Empty when the bound test failed (setTable never ran) or setTable gave no reason.
            if (reason.isEmpty()) reason = "string table beyond the end of the data";
            CCompiledDataSet::release(dataSet);
            return damagedError(name, reason, context);
        }
        // The nodes start right after the header and the table.
        position = memory + 8 + tableBytes;
        end = memory + size;
    } else {
        inPlace = false;
        std::uint32_t streamPosition = 0, streamSize = 0;
        CError* error = readStringTable(dataSet, reader);
        if (!error) error = reader.getPositionInt(&streamPosition);
        if (!error) error = reader.getSizeInt(&streamSize);
        // When the position is already at or past the size, the node buffer stays empty.
        if (!error && streamSize > streamPosition) {
            nodes.setSize(streamSize - streamPosition);
            error = reader.read(nodes.data(), std::int32_t(nodes.size()));
        }
        if (error) {
            CCompiledDataSet::release(dataSet);
            return TRV_FRAME_CTX(error, context);
        }
        position = nodes.data();
        end = position + nodes.size();
    }

    // Damaged data is refused before anything is built.
    {
        // A copy, because checkNode advances the pointer it is given, while position must stay at
        // the root for the build.
        const std::uint8_t* check = position;
        CString reason;
        // Byte 4 is the kind byte after the root's 4 bytes of tag and name indices. Any nonzero
        // kind is a template node, which cannot be the root.
        if (end - position >= 5 && position[4] != 0) reason = "the root is not an element";
        if (!reason.isEmpty() || !dataSet->checkNode(check, end, true, reason)) {
            CCompiledDataSet::release(dataSet);
            return damagedError(name, reason, context);
        }
    }

    // skipTagAndName is true because the root's tag and name bytes are skipped and not applied to
    // this object.
    if (CError* error = buildFromNodes(this, position, end, dataSet, inPlace, runPasses, true, false, false)) {
        CCompiledDataSet::release(dataSet);
        return TRV_FRAME_CTX(error, getFullName());
    }

    // The load is stamped against the library's start (taken first thing
    // at load, before any data set).
    const std::uint64_t t1 = CMonotonicClock::nowRaw();
    CString narrowName;
    CString::toNarrow(narrowName, name);
    // Clock values are nanoseconds, scaled by 1e-9 to seconds. Example: 1,500,000 ns prints as
    // 0.0015 s.
    logFormat(getFullName(), "loadXMLData \"%s\" init time: %.4f s @ %.4f s", narrowName.cText(),
              double(t1 - t0) * 1e-9, double(t1 - CApplication::getStartTimeNs()) * 1e-9);

    // Template holders keep their own uses.
    CCompiledDataSet::release(dataSet);
    return nullptr;
}

// Node layout as read here: an optional 4 bytes (tag and name string indices), then a kind byte. A
// nonzero kind is followed by a u16 class tag index, a u32 size and that many record bytes. Kind 0
// is followed by a u16 attribute count, u16 name/value index pairs, a u16 child count, and for
// each child a u16 tag index, a u16 name index and the child's own node.
CError* CObject::buildFromNodes(CObject* object, const std::uint8_t*& position, const std::uint8_t* end,
                                CCompiledDataSet* dataSet, bool inPlace, bool runPasses, bool skipTagAndName,
                                bool skipAttributes, bool skipChildren) {
    NodeCursor in{position, end};
    if (skipTagAndName) {
        if (!in.has(4)) return truncatedError();
        position += 4;
    }
    if (!in.has(1)) return truncatedError();
    const std::uint8_t kind = in.u8();

    if (kind != 0) {
        // Template node: object becomes the holder of the stored record.
        if (!in.has(6)) return truncatedError();
        const CString* classTag = dataSet->getString(in.u16());
        const std::uint32_t size = in.u32();
        if (!classTag || !in.has(size)) return truncatedError();
        // Any record this object already held is replaced.
        delete object->mTemplateRecord;
        // inPlace tells the record whether its bytes lie in the reader's memory.
        object->mTemplateRecord = new CRunTimeTemplate(dataSet, *classTag, position, size, inPlace);
        position += size;
        // The holder gets no first pass and no children.
        TRV_CHECK_CTX(object->initAttrs(), object->getFullName());
        TRV_CHECK_CTX(object->initChilds(), object->getFullName());
        object->mState = kStateBuilt;
        return nullptr;
    }

    if (!in.has(2)) return truncatedError();
    const std::uint32_t attributeCount = in.u16();
    // All attribute pairs are bounds-checked at once, 4 bytes each. Example: 3 attributes need 12
    // bytes.
    if (!in.has(std::uint64_t(attributeCount) * 4)) return truncatedError();
    // buildTemplateChilds takes this branch to step over the attributes and reach the children.
    if (skipAttributes) {
        position += 4 * attributeCount;
    } else {
        for (std::uint32_t i = 0; i < attributeCount; ++i) {
            const CString* attrName = dataSet->getString(in.u16());
            const CString* value = dataSet->getString(in.u16());
            if (!attrName || !value) return truncatedError();
            // An empty or "false" value is the default of every reader: not set.
            if (value->isEmpty() || value->equals("false")) continue;
            TRV_CHECK_CTX(object->setAttribute(*attrName, *value, false), object->getFullName());
        }
    }

    // init and initAttrs run after the attributes are set and before any child exists; initChilds
    // runs after all children are built.
    if (runPasses) {
        TRV_CHECK_CTX(object->init(), object->getFullName());
        TRV_CHECK_CTX(object->initAttrs(), object->getFullName());
    }

    // When children are skipped, position is left just after the attributes.
    if (!skipChildren) {
        if (!in.has(2)) return truncatedError();
        const std::uint32_t childCount = in.u16();
        for (std::uint32_t i = 0; i < childCount; ++i) {
            if (!in.has(4)) return truncatedError();
            const CString* tag = dataSet->getString(in.u16());
            const CString* childName = dataSet->getString(in.u16());
            if (!tag || !childName) return truncatedError();
            CObject* child = nullptr;
            TRV_CHECK_CTX(object->addChild(&child, *tag, *childName, false), object->getFullName());
            // The child's tag and name were consumed above, so the child's node is read from its
            // kind byte, and its passes always run.
            if (CError* error = buildFromNodes(child, position, end, dataSet, inPlace, true, false, false, false)) {
                // A child that failed to build is destroyed, so no half-built child stays under
                // this object.
                destroy(child);
                return TRV_FRAME_CTX(error, object->getFullName());
            }
            // Children that became template holders are registered under their name in mTemplates,
            // where hasRunTimeTemplate looks for them.
            if (child->mTemplateRecord) object->mTemplates[child->getName()] = child;
        }
    }

    if (runPasses) {
        TRV_CHECK_CTX(object->initChilds(), object->getFullName());
        object->mState = kStateBuilt;
    }
    return nullptr;
}
