// The host's state stream as a framework input stream: a read counts only
// what the host reports as delivered.

#include <gtest/gtest.h>

#include <cstring>

#include "Audio/VST/CInputStreamVST.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/VST3/VST3TestHost.h"

using namespace Steinberg;

namespace {

// A host stream that delivers at most `limit` bytes per read, or fails, or
// leaves the count untouched.
class HostStream : public vst3test::TestStream {
public:
    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        if (fail) return kResultFalse;
        int32 got = 0;
        const tresult result = TestStream::read(buffer, limit >= 0 && numBytes > limit ? limit : numBytes, &got);
        if (numBytesRead && !silent) *numBytesRead = got;
        return result;
    }
    int32 limit = -1;
    bool fail = false;
    bool silent = false;
};

bool failed(CError* error) {
    const bool isError = error != nullptr;
    CError::destroy(error);
    return isError;
}

}  // namespace

TEST(CInputStreamVST, ReadsExactlyOrFails) {
    HostStream host;
    host.bytes = {'a', 'b', 'c', 'd', 'e'};
    CInputStreamVST stream(&host);
    char buffer[8] = {};
    EXPECT_FALSE(failed(stream.read(buffer, 3)));
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    EXPECT_FALSE(failed(stream.read(buffer, 0)));
    // Only two bytes are left: a short read is an error.
    EXPECT_TRUE(failed(stream.read(buffer, 3)));
}

TEST(CInputStreamVST, ShortHostReadsAndHostFailures) {
    HostStream host;
    host.bytes = {1, 2, 3, 4, 5, 6};
    host.limit = 2;
    CInputStreamVST stream(&host);
    char buffer[8] = {};
    EXPECT_TRUE(failed(stream.read(buffer, 4)));  // the host delivered 2 of 4

    // readUpTo reports what arrived.
    host.position = 0;
    std::uint32_t count = 5;
    EXPECT_FALSE(failed(stream.readUpTo(buffer, &count)));
    EXPECT_EQ(count, 2u);

    host.fail = true;
    count = 5;
    EXPECT_TRUE(failed(stream.readUpTo(buffer, &count)));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(failed(stream.read(buffer, 1)));

    // A host that does not fill in the count is taken at its result.
    host.fail = false;
    host.limit = -1;
    host.silent = true;
    host.position = 0;
    EXPECT_FALSE(failed(stream.read(buffer, 4)));
    EXPECT_EQ(buffer[3], 4);

    CInputStreamVST none(nullptr);
    EXPECT_TRUE(failed(none.read(buffer, 1)));
}

TEST(CInputStreamVST, ACompressedChunkCutShortDoesNotLoad) {
    // A complete chunk reads back; the same chunk delivered in pieces by a
    // host that reports short reads, or cut off, does not.
    CWriteSeqBuffer writer;
    CByteBuffer payload;
    const char text[] = "a payload that the chunk compresses";
    payload.assign(text, sizeof text);
    ASSERT_FALSE(failed(writer.writeCompressedData(payload, 0x73727061)));
    CByteBuffer chunk;
    writer.getData(chunk);
    HostStream host;
    host.bytes.assign(reinterpret_cast<const char*>(chunk.data()),
                      reinterpret_cast<const char*>(chunk.data()) + chunk.size());

    CByteBuffer out;
    CInputStreamVST whole(&host);
    ASSERT_FALSE(failed(whole.readCompressedData(out, 0x73727061)));
    EXPECT_EQ(std::memcmp(out.data(), text, sizeof text), 0);

    host.position = 0;
    host.bytes.resize(host.bytes.size() - 3);
    CInputStreamVST cut(&host);
    EXPECT_TRUE(failed(cut.readCompressedData(out, 0x73727061)));
}
