/*
 * Text item behaviour: clone copies the text, save writes it with the stream's string write, and
 * load reads it back, turning a stored single blank into the empty text.
 */
#include "Audio/CAudioParamDataItemString.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

CAudioParamDataItemString::~CAudioParamDataItemString() = default;

CAudioParamDataItem* CAudioParamDataItemString::clone() const {
    return new CAudioParamDataItemString(text);  // the copy keeps the width
}

CError* CAudioParamDataItemString::save(COutputStream& stream) const {
    TRV_CHECK(stream.writeString(text));
    return nullptr;
}

CError* CAudioParamDataItemString::load(CInputStream& stream) {
    TRV_CHECK(stream.readString(text));
    if (text.length() == 1 && text.charAt(0) == U' ') text = "";
    return nullptr;
}
