#pragma once

// Byte helpers shared by the parameter record tests, and the bank-list
// items of application data that the preset list tests write.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/StreamTestSupport.h"
#include "Core/CWriteSeqBuffer.h"

namespace paramtest {

using Bytes = std::vector<std::uint8_t>;
using streamtest::takeMessage;

inline Bytes u32s(std::initializer_list<std::uint32_t> words) {
    Bytes out;
    for (std::uint32_t w : words) {
        Bytes b = streamtest::le32(w);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

inline Bytes f64(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, 8);
    Bytes out;
    for (int i = 0; i < 8; ++i) out.push_back(std::uint8_t(bits >> (8 * i)));
    return out;
}

// A stream string: u32 length and the bytes.
inline Bytes str(const std::string& s) {
    Bytes out = streamtest::le32(std::uint32_t(s.size()));
    for (char c : s) out.push_back(std::uint8_t(c));
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The bytes that save(stream) writes; the save must succeed.
template <typename Save>
Bytes capture(Save save) {
    streamtest::RecordingSink sink;
    CError* error = save(static_cast<COutputStream&>(sink));
    EXPECT_EQ(takeMessage(error), "<no error>");
    return sink.bytes;
}

// A memory reader that owns a copy of its bytes.
class Reader {
public:
    explicit Reader(Bytes bytes) : mBytes(std::move(bytes)), mReader(mBytes.data(), std::int32_t(mBytes.size())) {}
    CMemoryReader& stream() { return mReader; }
    operator CInputStream&() { return mReader; }
    std::uint64_t position() {
        std::uint64_t p = 0;
        CError::destroy(mReader.getPosition(&p));
        return p;
    }

private:
    Bytes mBytes;
    CMemoryReader mReader;
};

inline std::string text(const CString& s) { return streamtest::narrowOf(s); }

// The bytes that record.save writes (a preset, a bank); the save must
// succeed.
template <typename Record>
CByteBuffer savedRecord(const Record& record) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(record.save(out)), "<no error>");
    CByteBuffer bytes;
    out.getData(bytes);
    return bytes;
}

// content as a compressed chunk with this id, as application-data items and
// preset files hold it; writing must succeed.
inline CByteBuffer compressedChunk(const CByteBuffer& content, std::uint32_t id) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(out.writeCompressedData(content, id)), "<no error>");
    CByteBuffer bytes;
    out.getData(bytes);
    return bytes;
}

// A bank-list item of application data: the bank count, then the banks in
// the bank format. Writing must succeed.
inline CByteBuffer bankListItem(const std::vector<CAudioPresetBank>& banks) {
    CWriteSeqBuffer out;
    EXPECT_EQ(takeMessage(CAudioStreamIO::writeU32(out, std::uint32_t(banks.size()))), "<no error>");
    for (const CAudioPresetBank& bank : banks) EXPECT_EQ(takeMessage(bank.save(out)), "<no error>");
    CByteBuffer bytes;
    out.getData(bytes);
    return bytes;
}

}  // namespace paramtest
