/*
 * Raw item behaviour: clone copies the byte buffer, and save and load pass the buffer whole to the
 * stream's buffer write and read.
 */
#include "Audio/CAudioParamDataItemRaw.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

CAudioParamDataItemRaw::~CAudioParamDataItemRaw() = default;

CAudioParamDataItem* CAudioParamDataItemRaw::clone() const {
    return new CAudioParamDataItemRaw(bytes);
}

CError* CAudioParamDataItemRaw::save(COutputStream& stream) const {
    TRV_CHECK(stream.writeBuffer(bytes));
    return nullptr;
}

CError* CAudioParamDataItemRaw::load(CInputStream& stream) {
    TRV_CHECK(stream.readBuffer(bytes));
    return nullptr;
}
