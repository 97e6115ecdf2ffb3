/*
 * Opens a named resource from the embedded resource map when it is registered there, and otherwise
 * from a file. Every read and position call is then passed on to whichever stream was chosen.
 */
#include "Core/CResourceReader.h"

#include "Core/CError.h"
#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceMap.h"
#include "Core/CString.h"

CError* CResourceReader::open(const CString& name) {
    // The previous stream is released first, so it never outlives a new open.
    mStream.reset();
    if (const CResourceEntry* entry = CResourceMap::find(name)) {
        // Embedded bytes are read in place, and their size is narrowed to a signed 32-bit count
        // for the memory reader.
        mStream.reset(ownedCreate<CMemoryReaderStatic>(entry->data, static_cast<std::int32_t>(entry->size)));
        return nullptr;
    }
    TRV_CHECK(CFileReader::openStream(name, mStream));
    return nullptr;
}

const std::uint8_t* CResourceReader::getMemoryPtr() {
    // This and the other forwarding methods dereference the stream, so a successful open must come
    // first.
    return mStream->getMemoryPtr();
}

CError* CResourceReader::skip(std::int32_t count) {
    TRV_CHECK(mStream->skip(count));
    return nullptr;
}

CError* CResourceReader::read(void* buffer, std::int32_t count) {
    TRV_CHECK(mStream->read(buffer, count));
    return nullptr;
}

CError* CResourceReader::readUpTo(void* buffer, std::uint32_t* count) {
    TRV_CHECK(mStream->readUpTo(buffer, count));
    return nullptr;
}

bool CResourceReader::getBytesLeft(std::uint64_t* count) {
    return mStream->getBytesLeft(count);
}

CError* CResourceReader::getPosition(std::uint64_t* position) {
    TRV_CHECK(mStream->getPosition(position));
    return nullptr;
}

CError* CResourceReader::setPosition(std::uint64_t position) {
    TRV_CHECK(mStream->setPosition(position));
    return nullptr;
}

CError* CResourceReader::getSize(std::uint64_t* size) {
    TRV_CHECK(mStream->getSize(size));
    return nullptr;
}
