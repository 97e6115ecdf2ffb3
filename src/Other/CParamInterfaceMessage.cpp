/*
 * Builds a parameter-interface message in a write buffer. The constructor writes the name first,
 * then each write helper appends one field. check is the one place a failure is recorded: once
 * mFailed is set, later writes are skipped and every later check clears the buffer, so a failed
 * message ends up empty.
 */
#include "Other/CParamInterfaceMessage.h"

#include "Audio/CAudioStreamIO.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CLog.h"
#include "Core/CString.h"

CParamInterfaceMessage::CParamInterfaceMessage(const char* name) : mName(name) { writeString(CString(name)); }

void CParamInterfaceMessage::writeU32(std::uint32_t value) {
    if (!mFailed) check(CAudioStreamIO::writeU32(mBuffer, value));
}

void CParamInterfaceMessage::writeI32(std::int32_t value) {
    if (!mFailed) check(CAudioStreamIO::writeI32(mBuffer, value));
}

void CParamInterfaceMessage::writeF64(double value) {
    if (!mFailed) check(CAudioStreamIO::writeF64Array(mBuffer, &value, 1));
}

void CParamInterfaceMessage::writeString(const CString& text) {
    if (!mFailed) check(mBuffer.writeString(text));
}

void CParamInterfaceMessage::writeName(const CString& text) {
    constexpr std::uint32_t kMax = CInputStream::kMaxStringBytes;
    // At most 4 bytes a character: short names need no look at their bytes.
    if (mFailed || std::uint32_t(text.length()) <= kMax / 4) {
        writeString(text);
        return;
    }
    CByteBuffer utf8;
    text.toUtf8(utf8);  // with a terminating zero byte
    // The size excludes the terminating zero.
    std::uint32_t size = utf8.size() - 1;
    if (size > kMax) {
        size = kMax;
        // Not within a character's continuation bytes.
        while (size > 0 && (utf8.data()[size] & 0xC0) == 0x80) --size;
    }
    // The length prefix is written by hand, because writeString would fail on the uncut text.
    check(CAudioStreamIO::writeU32(mBuffer, size));
    if (!mFailed) check(mBuffer.write(utf8.data(), size));
}

void CParamInterfaceMessage::check(CError* error) {
    if (error) {
        CError::log(error);
        CError::destroy(error);
        if (!mFailed)
            logFormat(CString::emptyString, "The message '%s' is not sent: a field could not be written.", mName);
        mFailed = true;
    }
    // Also what a nested record wrote after the failure.
    if (mFailed) mBuffer.clear();
}
