/*
 * Tests the 32-bit getters of the positioned stream through a fake whose getPosition and getSize
 * return a set value or an error. Values below 2^31 pass through. Larger values are refused and
 * the output is left untouched. Errors from the underlying getters are passed on with an added
 * frame.
 */
#include "Core/CPosStream.h"

#include <gtest/gtest.h>

#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

class FakePosStream : public CPosStream {
public:
    std::uint64_t value = 0;
    bool fail = false;
    CError* getPosition(std::uint64_t* position) override {
        if (fail) return TRV_ERROR("@trvstr_Test_getPosition_Fail Position failed.");
        *position = value;
        return nullptr;
    }
    CError* setPosition(std::uint64_t) override { return nullptr; }
    CError* getSize(std::uint64_t* size) override {
        if (fail) return TRV_ERROR("@trvstr_Test_getSize_Fail Size failed.");
        *size = value;
        return nullptr;
    }
};

}  // namespace

TEST(CPosStream, IntGettersRefuse2GB) {
    // 0x7FFFFFFF is the largest value accepted. 0x80000000 fails, and so does 0x100000005, which
    // would read as 5 if cut to 32 bits, so the check uses the full 64-bit value.
    const std::uint64_t values[] = {0, 12345, 0x7FFFFFFFu, 0x80000000u, 0x100000005ull};
    for (std::uint64_t v : values) {
        SCOPED_TRACE(v);
        FakePosStream stream;
        stream.value = v;
        // 77 marks untouched output: a refused call must leave it unchanged.
        std::uint32_t position = 77, size = 77;
        CError* positionError = stream.getPositionInt(&position);
        CError* sizeError = stream.getSizeInt(&size);
        if (v < 0x80000000u) {
            EXPECT_EQ(positionError, nullptr);
            EXPECT_EQ(sizeError, nullptr);
            EXPECT_EQ(position, v);
            EXPECT_EQ(size, v);
        } else {
            EXPECT_EQ(takeMessage(positionError), "The size of the stream is above allowed 2 GB.");
            EXPECT_EQ(takeMessage(sizeError), "The size of the stream is above allowed 2 GB.");
            EXPECT_EQ(position, 77u);
            EXPECT_EQ(size, 77u);
        }
    }
}

TEST(CPosStream, IntGettersPassFailureOnWithFrame) {
    FakePosStream stream;
    stream.fail = true;
    std::uint32_t value = 0;
    std::vector<std::string> lines = takeLines(stream.getSizeInt(&value));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Size failed.");
    // The third line is the frame that CPosStream.cpp adds over the fake's error.
    EXPECT_NE(lines[2].find("Core/CPosStream.cpp( "), std::string::npos);
    EXPECT_EQ(takeLines(stream.getPositionInt(&value)).size(), 3u);
}
