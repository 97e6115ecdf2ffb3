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
// hand them to write whenever the next sequence would not fit.
CError* COutputStream::writeText(const char* text, bool terminator) {
    std::uint8_t stage[kStageBytes];
    int staged = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        const unsigned char c = *p;
        if (c < 0x80) {
            if (staged == kStageBytes) {
                TRV_CHECK(write(stage, std::uint32_t(staged)));
                staged = 0;
            }
            stage[staged++] = c;
        } else {
            if (staged >= kStageBytes - 1) {
                TRV_CHECK(write(stage, std::uint32_t(staged)));
                staged = 0;
            }
            stage[staged++] = static_cast<std::uint8_t>(0xC0 | (c >> 6));
            stage[staged++] = static_cast<std::uint8_t>(0x80 | (c & 0x3F));
        }
    }
    if (terminator) {
        if (staged == kStageBytes) {
            TRV_CHECK(write(stage, std::uint32_t(staged)));
            staged = 0;
        }
        stage[staged++] = 0;
    }
    if (staged > 0) TRV_CHECK(write(stage, std::uint32_t(staged)));
    return nullptr;
}

CError* COutputStream::writeText(const char32_t* text, bool terminator) {
    std::uint8_t stage[kStageBytes];
    int staged = 0;
    for (const char32_t* p = text; *p; ++p) {
        const char32_t c = *p;
        if (c < 0x80) {
            if (staged == kStageBytes) {
                TRV_CHECK(write(stage, std::uint32_t(staged)));
                staged = 0;
            }
            stage[staged++] = static_cast<std::uint8_t>(c);
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            continue;
        } else {
            if (staged >= kStageBytes - 3) {
                TRV_CHECK(write(stage, std::uint32_t(staged)));
                staged = 0;
            }
            staged += encodeUtf8(c, stage + staged);
        }
    }
    if (terminator) {
        if (staged == kStageBytes) {
            TRV_CHECK(write(stage, std::uint32_t(staged)));
            staged = 0;
        }
        stage[staged++] = 0;
    }
    if (staged > 0) TRV_CHECK(write(stage, std::uint32_t(staged)));
    return nullptr;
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
