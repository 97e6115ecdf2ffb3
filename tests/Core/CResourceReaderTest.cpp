/*
 * Tests a reader that opens a name from the resource registry and serves those bytes in place, and
 * that opens a file when no resource has the name. The fixture registers two static blocks before
 * each test and removes them afterwards, so the names resolve only while a test runs. Failures
 * come back as chained error objects, which the stream support helpers turn into text lines.
 */
#include "Core/CResourceReader.h"

#include <gtest/gtest.h>

#include "Core/CByteBuffer.h"
#include "Core/CResourceMap.h"
#include "StreamTestSupport.h"

using namespace streamtest;

namespace {

// With eight bytes, reading five, skipping two and then asking for four leaves exactly one byte to
// read.
const std::uint8_t kAlpha[8] = {'a', 'l', 'p', 'h', 'a', '-', '-', '!'};
// A byte buffer whose size field (2147483632) exceeds the data behind it.
const std::uint8_t kDamaged[6] = {0xF0, 0xFF, 0xFF, 0x7F, 1, 2};

class CResourceReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        CResourceMap::registerResource(CString("test/reader/alpha.bin"), kAlpha, 8);
        CResourceMap::registerResource(CString("test/reader/damaged.bin"), kDamaged, 6);
    }
    void TearDown() override {
        CResourceMap::unregisterResource(CString("test/reader/alpha.bin"));
        CResourceMap::unregisterResource(CString("test/reader/damaged.bin"));
    }
};

}  // namespace

TEST_F(CResourceReaderTest, OpensResourceInMemory) {
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("test/reader/alpha.bin")), nullptr);
    // Both outputs start at values the reader must overwrite, so a call that leaves them untouched
    // fails the checks.
    std::uint64_t size = 0, position = 9;
    ASSERT_EQ(reader.getSize(&size), nullptr);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(reader.getMemoryPtr(), kAlpha);  // used in place, not copied

    std::uint8_t buffer[8] = {};
    ASSERT_EQ(reader.read(buffer, 5), nullptr);
    EXPECT_EQ(std::memcmp(buffer, "alpha", 5), 0);
    ASSERT_EQ(reader.skip(2), nullptr);
    ASSERT_EQ(reader.getPosition(&position), nullptr);
    EXPECT_EQ(position, 7u);
    EXPECT_EQ(reader.getMemoryPtr(), kAlpha + 7);
    std::uint32_t count = 4;
    // readUpTo takes the wanted count in and returns the count read: at position 7 of 8 only one
    // byte is left, so 4 becomes 1. At the end there is nothing left to point at, so getMemoryPtr
    // gives null.
    ASSERT_EQ(reader.readUpTo(buffer, &count), nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(reader.getMemoryPtr(), nullptr);
    ASSERT_EQ(reader.setPosition(0), nullptr);
    EXPECT_EQ(reader.getMemoryPtr(), kAlpha);
}

TEST_F(CResourceReaderTest, FailuresOfTheOpenedStreamGetFrame) {
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("test/reader/alpha.bin")), nullptr);
    std::uint8_t buffer[16];
    // Nine bytes from an eight-byte stream fails. The three lines are the message, then one frame
    // from the memory reader and one from the reader wrapping it.
    std::vector<std::string> lines = takeLines(reader.read(buffer, 9));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Premature end of memory resource while reading (pos 0, count 9, size 8).");
    EXPECT_NE(lines[1].find("Core/CMemoryReader.cpp( "), std::string::npos);
    EXPECT_NE(lines[2].find("Core/CResourceReader.cpp( "), std::string::npos);
    EXPECT_EQ(takeLines(reader.skip(9)).size(), 3u);
    EXPECT_EQ(takeLines(reader.setPosition(9)).size(), 3u);
}

TEST_F(CResourceReaderTest, ReopenReplacesStream) {
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("test/reader/alpha.bin")), nullptr);
    ASSERT_EQ(reader.skip(3), nullptr);
    // Opening again drops the earlier stream's position: the new stream starts at 0 with its own
    // size.
    ASSERT_EQ(reader.open(CString("test/reader/damaged.bin")), nullptr);
    std::uint64_t size = 0, position = 1;
    ASSERT_EQ(reader.getSize(&size), nullptr);
    ASSERT_EQ(reader.getPosition(&position), nullptr);
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(position, 0u);
}

TEST_F(CResourceReaderTest, DamagedBufferSizeIsBoundedByResource) {
    CResourceReader reader;
    ASSERT_EQ(reader.open(CString("test/reader/damaged.bin")), nullptr);
    CByteBuffer out;
    // The four leading bytes are read as the length. Only 2 bytes follow them, so the read is
    // refused and out stays empty.
    EXPECT_EQ(takeMessage(reader.readBuffer(out)),
              "Buffer size 2147483632 in readBuffer() exceeds the 2 bytes left in the stream.");
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(CResourceReaderTest, MissingNameIsOpenedAsFile) {
    CResourceReader reader;
    // A name that is not registered is tried as a file path. The error includes the OS error code
    // and ends with the reader's own frame.
    std::vector<std::string> lines = takeLines(reader.open(CString("test/reader/no-such-resource.bin")));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("Unable to open file 'test/reader/no-such-resource.bin' for reading (error ", 0), 0u)
        << lines[0];
    EXPECT_NE(lines.back().find("Core/CResourceReader.cpp( "), std::string::npos);

    // A resource opens after a failed file open.
    ASSERT_EQ(reader.open(CString("test/reader/alpha.bin")), nullptr);
    EXPECT_EQ(reader.getMemoryPtr(), kAlpha);
}

#if __has_include("Core/CFileReader.h")
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

TEST_F(CResourceReaderTest, NameThatIsNoResourceReadsTheFile) {
    const char* base = std::getenv("TMPDIR");
    std::string path = std::string(base && *base ? base : "/tmp") + "/ondalis-resource-XXXXXX";
    // mkstemp overwrites the trailing XXXXXX in place, so the path buffer must be writable, and
    // afterwards it holds the real name.
    const int fd = mkstemp(path.data());
    ASSERT_GE(fd, 0);
    // A four-byte length of 3 followed by "xyz": readBuffer and readString both read this layout.
    ASSERT_EQ(::write(fd, "\x03\0\0\0xyz", 7), 7);
    ::close(fd);

    CResourceReader reader;
    ASSERT_EQ(reader.open(CString(path.c_str())), nullptr);
    EXPECT_EQ(reader.getMemoryPtr(), nullptr);  // file data is copied, never used in place
    CByteBuffer out;
    ASSERT_EQ(reader.readBuffer(out), nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.data()), out.size()), "xyz");
    ASSERT_EQ(reader.setPosition(0), nullptr);
    CString text;
    ASSERT_EQ(reader.readString(text), nullptr);
    EXPECT_EQ(narrowOf(text), "xyz");
    std::remove(path.c_str());
}
#endif
