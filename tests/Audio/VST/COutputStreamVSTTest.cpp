// The host's state stream as a framework output stream: a write the host
// refuses or takes only in part is an error.

#include <gtest/gtest.h>

#include <string>

#include "Audio/VST/COutputStreamVST.h"
#include "Core/CError.h"
#include "Platform/VST3/VST3TestHost.h"

using namespace Steinberg;

namespace {

// A host stream that can refuse every write (fail) or pass on at most limit bytes of one; a
// negative limit lets whole writes through.
class HostOutStream : public vst3test::TestStream {
public:
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        if (fail) return kResultFalse;
        // With limit 2 a write of 4 hands the base stream only 2 bytes, so the count it reports
        // falls short of the request.
        return TestStream::write(buffer, numBytes > limit && limit >= 0 ? limit : numBytes, numBytesWritten);
    }
    int32 limit = -1;
    bool fail = false;
};

bool writeFailed(CError* error) {
    const bool isError = error != nullptr;
    CError::destroy(error);
    return isError;
}

}  // namespace

TEST(COutputStreamVST, WritesOrReportsTheFailure) {
    HostOutStream host;
    COutputStreamVST stream(&host);
    EXPECT_FALSE(writeFailed(stream.write("abcd", 4)));
    EXPECT_FALSE(writeFailed(stream.write("", 0)));
    EXPECT_EQ(std::string(host.bytes.begin(), host.bytes.end()), "abcd");

    host.limit = 2;
    // Only "ef" reaches the host, so the partial write must come back as an error.
    EXPECT_TRUE(writeFailed(stream.write("efgh", 4)));
    host.limit = -1;
    host.fail = true;
    EXPECT_TRUE(writeFailed(stream.write("ijkl", 4)));

    // A stream without a host fails every write.
    COutputStreamVST none(nullptr);
    EXPECT_TRUE(writeFailed(none.write("x", 1)));
}
