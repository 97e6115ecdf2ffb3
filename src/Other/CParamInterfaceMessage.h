#pragma once

#include <cstdint>

#include "Core/CWriteSeqBuffer.h"

class CByteBuffer;
class CError;
class CString;

// One message of the parameter interface while it is built: the message
// name (u32 byte length, UTF-8), then the payload fields in the order the
// receiving handler reads them, all little-endian. A write that fails is
// logged and building goes on, so that the message goes out as far as it
// was written.
//
//   CParamInterfaceMessage message("set-undo-history-pos");
//   message.writeU32(position);
//   connector->sendToBase(message);
class CParamInterfaceMessage {
public:
    explicit CParamInterfaceMessage(const char* name);
    CParamInterfaceMessage(const CParamInterfaceMessage&) = delete;
    CParamInterfaceMessage& operator=(const CParamInterfaceMessage&) = delete;

    void writeU32(std::uint32_t value);
    void writeI32(std::int32_t value);
    void writeF64(double value);
    void writeString(const CString& text);
    // For nested records written with their own save operation: logs and
    // destroys the error of such a write (null: nothing).
    void check(CError* error);

    // Where nested records are written.
    COutputStream& stream() { return mBuffer; }
    const CWriteSeqBuffer& buffer() const { return mBuffer; }
    std::uint32_t getSize() const { return mBuffer.getSize(); }
    // Moves the bytes into out (exactly getSize bytes); the message is empty
    // afterwards.
    void getData(CByteBuffer& out) { mBuffer.getData(out); }

private:
    CWriteSeqBuffer mBuffer;
};
