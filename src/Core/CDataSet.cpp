#include "Core/CDataSet.h"

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CFileWriter.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputBufStream.h"
#include "Core/CResourceReader.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

CError* CDataSet::load(const CString& name) {
    CResourceReader reader;
    TRV_CHECK(reader.open(name));
    TRV_CHECK(read(reader));
    return nullptr;
}

CError* CDataSet::loadFromBuffer(const CByteBuffer& buffer) {
    CMemoryReader reader(buffer);
    TRV_CHECK(read(reader));
    return nullptr;
}

CError* CDataSet::save(const CString& name) {
    // Declared in this order so that the buffered stream hands what it still
    // holds to the file before the file is closed, also after a failure.
    CFileWriter file;
    TRV_CHECK(file.open(name, false));
    COutputBufStream buffered;
    TRV_CHECK(buffered.open(file));
    TRV_CHECK(write(buffered));
    TRV_CHECK(buffered.flush());
    return nullptr;
}

CError* CDataSet::saveToBuffer(CByteBuffer& out) {
    CWriteSeqBuffer sink;
    TRV_CHECK(write(sink));
    sink.getData(out);
    return nullptr;
}
