#include "Core/CTextWriter.h"

#include "Core/CError.h"
#include "Core/CFileBase.h"

CTextWriter::CTextWriter() : mLineEnd("\n") {
    // The buffer is attached to the (closed) file from the start, so that a
    // write before open or inherit fails with the file's error when the
    // bytes are passed on, instead of writing through no target. Nothing is
    // pending yet, so this cannot fail.
    CError::destroy(mOutput.open(mFile));
}

CTextWriter::~CTextWriter() {
    if (CError* error = flush()) {
        CError::log(error);
        CError::destroy(error);
    }
}

CError* CTextWriter::open(const CString& name) {
    TRV_CHECK(flush());
    TRV_CHECK(mFile.open(name, false));
    TRV_CHECK(mOutput.open(mFile));
    return nullptr;
}

CError* CTextWriter::inherit(CFileBase& source) {
    TRV_CHECK(flush());
    // Taking over a descriptor does not close the one held: close it here so
    // that neither it nor its lock is left behind.
    TRV_CHECK(mFile.close());
    TRV_CHECK(mFile.inherit(source));
    TRV_CHECK(mOutput.open(mFile));
    return nullptr;
}

CError* CTextWriter::writeString(const CString& text) {
    if (text.isWide()) return mOutput.writeText(text.wideData(), false);
    return mOutput.writeText(text.narrowData(), false);
}

CError* CTextWriter::write(const CString& text, bool lineEnd) {
    TRV_CHECK(writeString(text));
    if (lineEnd) TRV_CHECK(writeString(mLineEnd));
    return nullptr;
}

CError* CTextWriter::flush() {
    TRV_CHECK(mOutput.flush());
    return nullptr;
}

CError* CTextWriter::close(bool truncate) {
    TRV_CHECK(mOutput.flush());
    if (truncate) TRV_CHECK(mFile.truncate());
    TRV_CHECK(mFile.close());
    return nullptr;
}
