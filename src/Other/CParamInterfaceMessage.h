#pragma once

#include <cstdint>

#include "Core/CWriteSeqBuffer.h"

class CByteBuffer;
class CError;
class CString;

// One message of the parameter interface while it is built: the message
// name (u32 byte length, UTF-8), then the payload fields in the order the
// receiving handler reads them, all little-endian. A message goes out whole
// or not at all: the first write that fails is logged with the message's
// name, the bytes written so far are dropped and later writes do nothing,
// so that the message is empty (isWhole false) and its senders send nothing
// (the connectors drop a message of 0 bytes).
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
    // A text the receiver must read whole; one longer than a receiver reads
    // (CInputStream::kMaxStringBytes) fails the message.
    void writeString(const CString& text);
    // A name shown to the user (an undo entry, a preset): one longer than a
    // receiver reads is cut to that length at a character boundary.
    void writeName(const CString& text);
    // For nested records written with their own save operation: an error
    // fails the message as a failed write does (null: nothing).
    void check(CError* error);

    // Whether every write succeeded.
    bool isWhole() const { return !mFailed; }
    // Where nested records are written (check their result).
    COutputStream& stream() { return mBuffer; }
    const CWriteSeqBuffer& buffer() const { return mBuffer; }
    std::uint32_t getSize() const { return mBuffer.getSize(); }
    // Moves the bytes into out (exactly getSize bytes); the message is empty
    // afterwards.
    void getData(CByteBuffer& out) { mBuffer.getData(out); }

private:
    const char* mName;
    CWriteSeqBuffer mBuffer;
    bool mFailed = false;
};
