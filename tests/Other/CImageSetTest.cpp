/*
 * Round-trips image sets through their stored form and checks what the reader and the writer
 * refuse. A stored set is a u32 version followed by a compressed block. The block holds the
 * ranges, then the images by id, each with a u16 layer count and its stored layers. buildSet fills
 * a set from the field tables, expectedContent spells out the content those tables must give, and
 * readSet reads bytes the way an embedded resource is read. The damaged cases match each refusal's
 * exact message and check that a failed read leaves every image slot empty.
 */
#include "Other/CImageSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CFileReader.h"
#include "Core/CMemoryReader.h"
#include "Core/FileTestSupport.h"
#include "ImageTestSupport.h"

using namespace imagetest;

namespace {

// The set of the stored-form test: ranges "Knob" (1..2) and "" (5), images
// 1, 2 and 5 with layers of 1, 2 and 4 channels, a negative origin and a
// coded layer.
const LayerFields kGlyph = {0, 2.0, 2, 2, -3, -26, 1, 0, 0, 255, 7.5, 1, 0};
// Four raw bytes: 2 x 2 pixels of one channel, the exact width x height x channels size the reader
// checks the block against.
const Bytes kGlyphPixels = {0, 128, 255, 9};
// 1 x 2 pixels of two channels, again four bytes.
const LayerFields kFrame = {1, 2.0, 1, 2, 0, 0, -1, 2, 10, 40, 0.0, 2, 0};
const Bytes kFramePixels = {7, 255, 9, 128};
// A single pixel of four channels.
const LayerFields kLogo = {3, 1.0, 1, 1, 4, 5, 0, 0, 0, 255, 0.0, 4, 0};
const Bytes kLogoPixels = {1, 2, 3, 4};
// Two columns, one row: one equal opaque run of 2.
const LayerFields kCoded = {2, 2.0, 2, 1, 0, 0, 0, 0, 0, 0, 0.0, 1, 1};
const Bytes kCodedBlock = {1, 0, 6, 0, 0, 0, 0x13};

// The layers are made from the table pairs in order and added with addOwned, so layer index i
// matches pair i.
CImage* imageOf(std::initializer_list<std::pair<const LayerFields*, const Bytes*>> layers) {
    auto* image = new CImage;
    for (const auto& [fields, block] : layers) image->layers.addOwned(makeLayer(*fields, *block));
    return image;
}

// Image 5 is set before 1 and 2, and Knob before the empty name. expectedContent then writes the
// empty name before Knob and the ids in ascending order, so it checks the writer's own ordering
// rather than the order of insertion.
void buildSet(CImageSet& set) {
    set.ranges[CString("Knob")] = CImageRange{1, 2};
    set.ranges[CString("")] = CImageRange{5, 5};
    set.setImage(5, imageOf({{&kCoded, &kCodedBlock}}));
    set.setImage(1, imageOf({{&kGlyph, &kGlyphPixels}}));
    set.setImage(2, imageOf({{&kFrame, &kFramePixels}, {&kLogo, &kLogoPixels}}));
}

// The decompressed content of that set, from the field tables.
Bytes expectedContent() {
    // Two ranges, each a name and a first and last id, then a count of three images. Ids 0, 3 and
    // 4 hold nothing and are not written, yet the reader still gives the list a slot for each of
    // them.
    return Builder()
        .u32(2)
        .str("").u32(5).u32(5)
        .str("Knob").u32(1).u32(2)
        .u32(3)
        .u32(1).u16(1).raw(storedLayer(kGlyph, kGlyphPixels))
        .u32(2).u16(2).raw(storedLayer(kFrame, kFramePixels)).raw(storedLayer(kLogo, kLogoPixels))
        .u32(5).u16(1).raw(storedLayer(kCoded, kCodedBlock))
        .bytes;
}

Bytes bytesOf(const CByteBuffer& buffer) {
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Reads a set from bytes as from an embedded resource.
CError* readSet(CImageSet& set, const Bytes& stored) {
    CMemoryReaderStatic reader(stored.data(), std::int32_t(stored.size()));
    return set.read(reader);
}

// Also checks that invScale is the exact reciprocal of scale, 0.5 for scale 2.0. The block is
// compared through blockData and blockSize, so in-place and buffered pixels are checked alike.
void expectFields(const CImageLayer& layer, const LayerFields& f, const Bytes& block) {
    EXPECT_EQ(layer.colorIndex, f.colorIndex);
    EXPECT_EQ(layer.scale, f.scale);
    EXPECT_EQ(layer.invScale, 1.0 / f.scale);
    EXPECT_EQ(layer.width, f.width);
    EXPECT_EQ(layer.height, f.height);
    EXPECT_EQ(layer.originX, f.originX);
    EXPECT_EQ(layer.originY, f.originY);
    EXPECT_EQ(layer.extraWidth, f.extraWidth);
    EXPECT_EQ(layer.extraHeight, f.extraHeight);
    EXPECT_EQ(layer.alignFlags, f.alignFlags);
    EXPECT_EQ(layer.fillValue, f.fillValue);
    EXPECT_EQ(layer.advance, f.advance);
    EXPECT_EQ(layer.channels, f.channels);
    EXPECT_EQ(layer.encoded, f.encoded);
    EXPECT_EQ(Bytes(layer.blockData(), layer.blockData() + layer.blockSize()), block);
}

}  // namespace

TEST(CImageSetStoredForm, WritesTheFieldTablesAndReadsThemBack) {
    CImageSet set;
    buildSet(set);
    CByteBuffer stored;
    ASSERT_EQ(set.saveToBuffer(stored), nullptr);
    ASSERT_GT(stored.size(), 4u);
    // The first four bytes are version 1 as a u32, and the compressed content starts right after
    // them.
    EXPECT_EQ(Bytes(stored.data(), stored.data() + 4), Builder().u32(1).bytes);
    CMemoryReader block(stored.data() + 4, std::int32_t(stored.size() - 4));
    CByteBuffer content;
    ASSERT_EQ(block.readCompressedDataKQZR(content, 0), nullptr);
    EXPECT_EQ(bytesOf(content), expectedContent());

    CImageSet back;
    back.images.addOwned(new CImage);  // earlier contents go
    ASSERT_EQ(readSet(back, bytesOf(stored)), nullptr);
    // Six slots, because the highest id is 5; ids 0 to 5 are present, with 0, 3 and 4 null.
    ASSERT_EQ(back.images.count(), 6);
    for (int id : {0, 3, 4}) EXPECT_EQ(back.images.at(id), nullptr) << id;
    ASSERT_EQ(back.images.at(1)->layers.count(), 1);
    ASSERT_EQ(back.images.at(2)->layers.count(), 2);
    ASSERT_EQ(back.images.at(5)->layers.count(), 1);
    expectFields(back.images[1].layers[0], kGlyph, kGlyphPixels);
    expectFields(back.images[2].layers[0], kFrame, kFramePixels);
    expectFields(back.images[2].layers[1], kLogo, kLogoPixels);
    expectFields(back.images[5].layers[0], kCoded, kCodedBlock);
    ASSERT_EQ(back.ranges.count(), 2);
    EXPECT_EQ(back.ranges.findValue(CString("Knob"))->first, 1);
    EXPECT_EQ(back.ranges.findValue(CString("Knob"))->last, 2);
    EXPECT_EQ(back.ranges.findValue(CString(""))->first, 5);

    // The pixels stay in the set's content; writing again gives the same bytes.
    const CImageLayer& glyph = back.images[1].layers[0];
    EXPECT_TRUE(glyph.pixelBuffer.isEmpty());
    EXPECT_GE(glyph.pixels, back.data.data());
    EXPECT_LT(glyph.pixels, back.data.data() + back.data.size());
    CByteBuffer again;
    ASSERT_EQ(back.saveToBuffer(again), nullptr);
    // Byte-for-byte equality here also requires the compressed block to come out the same for the
    // same content.
    EXPECT_EQ(bytesOf(again), bytesOf(stored));
}

TEST(CImageSetStoredForm, LaterRangeOfTheSameNameWinsAndFieldsAreSigned) {
    LayerFields f = kGlyph;
    f.originX = -32768;
    f.extraWidth = 32767;
    // Two ranges named A, then one image with id 0. originX and extraWidth sit at the two ends of
    // the signed 16-bit range.
    const Bytes content = Builder()
                              .u32(2).str("A").u32(1).u32(2).str("A").u32(3).u32(4)
                              .u32(1).u32(0).u16(1).raw(storedLayer(f, kGlyphPixels))
                              .bytes;
    // originY -26 is stored as E6 FF.
    EXPECT_EQ(content[4 + 2 * 13 + 4 + 4 + 2 + 2 + 8 + 6], 0xE6);
    // Index 57 is the high byte: 4 for the range count, 2 x 13 for the ranges, 4 for the image
    // count, 4 for the id, 2 for the layer count, 16 bytes into the layer to reach originY, plus
    // one.
    EXPECT_EQ(content[4 + 2 * 13 + 4 + 4 + 2 + 2 + 8 + 7], 0xFF);
    CImageSet set;
    ASSERT_EQ(readSet(set, storedSet(content)), nullptr);
    ASSERT_EQ(set.ranges.count(), 1);
    EXPECT_EQ(set.ranges.findValue(CString("A"))->first, 3);
    EXPECT_EQ(set.ranges.findValue(CString("A"))->last, 4);
    expectFields(set.images[0].layers[0], f, kGlyphPixels);
}

TEST(CImageSetStoredForm, LayerInPlaceFromMemoryBufferedFromAFile) {
    const Bytes stored = storedLayer(kFrame, kFramePixels);
    CImageLayer inPlace;
    CMemoryReaderStatic memory(stored.data(), std::int32_t(stored.size()));
    // A memory reader lets the layer read in place: pixels points into stored itself, and
    // pixelBuffer stays empty.
    ASSERT_EQ(inPlace.read(memory), nullptr);
    EXPECT_EQ(inPlace.pixels, stored.data() + 2 + 35 + 4);  // 4 bytes after the size field
    EXPECT_TRUE(inPlace.pixelBuffer.isEmpty());

    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder.file("layer.bin");
    filetest::writeFile(path, std::string(stored.begin(), stored.end()));
    CFileReader file;
    ASSERT_EQ(file.open(CString(path.c_str()), false), nullptr);
    CImageLayer buffered;
    // A file reader makes the layer copy its block into pixelBuffer and leave pixels null.
    ASSERT_EQ(buffered.read(file), nullptr);
    EXPECT_EQ(buffered.pixels, nullptr);
    EXPECT_EQ(bytesOf(buffered.pixelBuffer), kFramePixels);

    // Both ways of holding the block must write back the very bytes that were read.
    for (const CImageLayer* layer : {&inPlace, &buffered}) {
        CWriteSeqBuffer out;
        ASSERT_EQ(layer->write(out), nullptr);
        CByteBuffer written;
        out.getData(written);
        EXPECT_EQ(bytesOf(written), stored);
    }
}

TEST(CImageSetStoredForm, LoadsFromAFileWithLayersInItsContent) {
    CImageSet set;
    buildSet(set);
    filetest::TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const CString path(folder.file("set.imgs").c_str());
    // A save to a path followed by a load also leaves the layer pixels inside the loaded set's
    // data, as a memory read does.
    ASSERT_EQ(set.save(path), nullptr);
    CImageSet back;
    ASSERT_EQ(back.load(path), nullptr);
    const CImageLayer& logo = back.images[2].layers[1];
    EXPECT_GE(logo.pixels, back.data.data());
    EXPECT_LT(logo.pixels, back.data.data() + back.data.size());
    expectFields(logo, kLogo, kLogoPixels);
}

TEST(CImageSetStoredForm, WriterRefusesWhatTheReaderWouldNotRead) {
    struct Case {
        const char* name;
        void (*damage)(CImageLayer&);
        const char* message;
    };
    // Width 40000 would also overflow 16 bits, but it is reported as a block of the wrong size, so
    // the geometry check comes first. colorIndex 32768 failing shows that the fields are signed
    // 16-bit.
    const Case cases[] = {
        {"width", [](CImageLayer& l) { l.width = 40000; },
         "Invalid layer geometry: pixel block of 4 bytes, not 40000 x 2 x 1."},
        {"origin", [](CImageLayer& l) { l.originX = -40000; }, "Layer field originX = -40000 does not fit 16 bits."},
        {"colour", [](CImageLayer& l) { l.colorIndex = 32768; },
         "Layer field colorIndex = 32768 does not fit 16 bits."},
        {"channels", [](CImageLayer& l) { l.channels = 3; }, "Invalid layer geometry: 3 channels."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageSet set;
        buildSet(set);
        c.damage(set.images[1].layers[0]);
        CByteBuffer stored;
        EXPECT_EQ(takeMessage(set.saveToBuffer(stored)), c.message);
    }
    CImageSet set;
    EXPECT_FALSE(set.setImage(65536, new CImage));
    EXPECT_FALSE(set.setImage(-1, new CImage));
    // Ids run from 0 to 65535; setting id 65535 grows the list to 65536 slots.
    EXPECT_TRUE(set.setImage(65535, new CImage));
    EXPECT_EQ(set.images.count(), 65536);
}

TEST(CImageSetDamaged, ClearErrors) {
    const Bytes goodLayer = storedLayer(kGlyph, kGlyphPixels);
    // Content with no ranges and one image holding one layer; the id defaults to 1.
    auto oneLayer = [](const Bytes& layer, std::uint32_t id = 1) {
        return Builder().u32(0).u32(1).u32(id).u16(1).raw(layer).bytes;
    };
    auto withFields = [&](void (*change)(LayerFields&), const Bytes& block) {
        LayerFields f = kGlyph;
        change(f);
        return oneLayer(storedLayer(f, block));
    };
    auto coded = [&](const Bytes& block) {
        return withFields([](LayerFields& f) { f.encoded = 1; }, block);
    };
    Bytes truncated = oneLayer(goodLayer);
    // Cutting 3 of the glyph's 4 pixel bytes leaves 1 byte, which is where the truncated case's
    // skipBuffer message comes from.
    truncated.resize(truncated.size() - 3);

    struct Case {
        const char* name;
        Bytes stored;
        const char* message;
    };
    // 0xFFFFFFFF comes back as 4294967295, so the id is read unsigned. The short and long blocks
    // show the size must be exactly 2 x 2 x 1 = 4, neither less nor more.
    const Case cases[] = {
        {"version", storedSet(oneLayer(goodLayer), 2), "Unknown image set version 2 (expected 1)."},
        {"id", storedSet(oneLayer(goodLayer, 65536)), "Image id 65536 out of range (at most 65535)."},
        {"negative id", storedSet(oneLayer(goodLayer, 0xFFFFFFFFu)),
         "Image id 4294967295 out of range (at most 65535)."},
        {"channels", storedSet(withFields([](LayerFields& f) { f.channels = 3; }, Bytes(12, 0))),
         "Invalid layer geometry: 3 channels."},
        {"short block", storedSet(withFields([](LayerFields&) {}, {1, 2, 3})),
         "Invalid layer geometry: pixel block of 3 bytes, not 2 x 2 x 1."},
        {"long block", storedSet(withFields([](LayerFields&) {}, {1, 2, 3, 4, 5})),
         "Invalid layer geometry: pixel block of 5 bytes, not 2 x 2 x 1."},
        {"negative size", storedSet(withFields([](LayerFields& f) { f.width = -2; }, {})),
         "Invalid layer geometry: size -2 x 2."},
        {"scale", storedSet(withFields([](LayerFields& f) { f.scale = 0.0; }, kGlyphPixels)),
         "Invalid layer geometry: scale not positive."},
        {"coding", storedSet(withFields([](LayerFields& f) { f.encoded = 2; }, kGlyphPixels)),
         "Invalid layer geometry: coding 2."},
        // Coded rows of the 2 x 2 glyph layer (one channel).
        {"row table", storedSet(coded({2, 0, 10, 0, 0, 0})),
         "Invalid layer geometry: row table of 2 rows in a block of 6 bytes."},
        {"row outside", storedSet(coded({2, 0, 10, 0, 0, 0, 99, 0, 0, 0, 0x13})),
         "Invalid layer geometry: row 1 starts at 99, outside the block of 11 bytes."},
        {"runs too wide", storedSet(coded({2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0x1B})),
         "Invalid layer geometry: row 0: runs cover 3 columns of 2."},
        {"runs too narrow", storedSet(coded({2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0x0B})),
         "Invalid layer geometry: row 0 runs past the end of the block."},
        {"payload", storedSet(coded({2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0x11, 7})),
         "Invalid layer geometry: row 0: run data past the end of the block."},
        {"cut header", storedSet(coded({2, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0x14})),
         "Invalid layer geometry: row 0 runs past the end of the block."},
        {"truncated", storedSet(truncated),
         "Buffer size 4 in skipBuffer() exceeds the 1 bytes left in the stream."},
        {"name", storedSet(Builder().u32(1).u32(70000).bytes), "String length 70000 too long in readString()."},
    };
    // Each case reads over a set that first loaded the full content, so the null check shows a
    // failed read clears what was there before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CImageSet set;
        ASSERT_EQ(readSet(set, storedSet(expectedContent())), nullptr);
        EXPECT_EQ(takeMessage(readSet(set, c.stored)), c.message);
        // Nothing of the earlier contents is left, nothing of the damaged image kept.
        for (const CImage* image : set.images) EXPECT_EQ(image, nullptr);
    }

    // A negative layer count reads as no layers.
    CImageSet set;
    // The image at id 0 is still created, so images[0] can be read; only its layer list is empty.
    ASSERT_EQ(readSet(set, storedSet(Builder().u32(0).u32(1).u32(0).u16(0x8000).bytes)), nullptr);
    EXPECT_EQ(set.images[0].layers.count(), 0);
}
