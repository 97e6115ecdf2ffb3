/*
 * Builds a template record that either points at the caller's bytes or copies them into its own
 * buffer. It holds one use of the data set from construction until destruction.
 */
#include "Core/CRunTimeTemplate.h"

#include "Core/CCompiledDataSet.h"

CRunTimeTemplate::CRunTimeTemplate(CCompiledDataSet* dataSet, const CString& classTag, const std::uint8_t* record,
                                   std::uint32_t size, bool inPlace)
    : mInPlace(inPlace ? 1 : 0), mSize(size), mClassTag(classTag), mDataSet(dataSet) {
    if (inPlace) {
        mNode = record;
    } else {
        mStoredBytes.assign(record, size);
        mNode = mStoredBytes.data();
    }
    if (mDataSet) mDataSet->addUse();
}

CRunTimeTemplate::~CRunTimeTemplate() {
    CCompiledDataSet::release(mDataSet);
    mDataSet = nullptr;
}
