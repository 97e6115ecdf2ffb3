#include "Core/COutputStream.h"

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CString.h"
#include "Core/CWriteSeqBuffer.h"

namespace {

constexpr int kStageBytes = 512;

CError* writeU32(COutputStream& stream, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return stream.write(bytes, 4);
}

}  // namespace

// The base text writers stage the encoded bytes in 512 bytes on the stack and
// hand them to write whenever the next sequence might not fit: room is made for
// the longest sequence the source can give (2 bytes from 8-bit text, 4 from
// code points), 1 for ASCII and the terminator.
namespace {

struct TextStage {
    explicit TextStage(COutputStream& target) : stream(target) {}

    COutputStream& stream;
    std::uint8_t bytes[kStageBytes];  // left uninitialised: only count bytes are read
    int count = 0;

    CError* makeRoom(int need) {
        if (count <= kStageBytes - need) return nullptr;
        const int full = count;
        count = 0;
        return stream.write(bytes, std::uint32_t(full));
    }

    CError* finish(bool terminator) {
        if (terminator) {
            TRV_CHECK(makeRoom(1));
            bytes[count++] = 0;
        }
        if (count > 0) TRV_CHECK(stream.write(bytes, std::uint32_t(count)));
        return nullptr;
    }
};

}  // namespace

CError* COutputStream::writeText(const char* text, bool terminator) {
    TextStage stage(*this);
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        TRV_CHECK(stage.makeRoom(*p < 0x80 ? 1 : 2));
        stage.count += encodeUtf8(*p, stage.bytes + stage.count);
    }
    return stage.finish(terminator);
}

CError* COutputStream::writeText(const char32_t* text, bool terminator) {
    TextStage stage(*this);
    for (const char32_t* p = text; *p; ++p) {
        const char32_t c = *p;
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) continue;
        TRV_CHECK(stage.makeRoom(c < 0x80 ? 1 : 4));
        stage.count += encodeUtf8(c, stage.bytes + stage.count);
    }
    return stage.finish(terminator);
}

CError* COutputStream::writeString(const CString& text) {
    CWriteSeqBuffer encoded;
    if (text.isWide())
        encoded.writeText(text.wideData(), false);
    else
        encoded.writeText(text.narrowData(), false);
    const std::uint32_t size = encoded.getSize();
    // A longer string would be refused by readString; fail here rather than
    // write data that cannot be read back.
    if (size > CInputStream::kMaxStringBytes)
        return TRV_ERROR("@trvstr_COutputStream_writeString_StringDataTooLong String length %1 too long in writeString().",
                         CString::fromInt64(std::int64_t(size)));
    TRV_CHECK(writeU32(*this, size));
    TRV_CHECK(encoded.writeTo(*this));
    return nullptr;
}

CError* COutputStream::writeBuffer(const CByteBuffer& data) {
    TRV_CHECK(writeU32(*this, data.size()));
    TRV_CHECK(write(data.data(), data.size()));
    return nullptr;
}
