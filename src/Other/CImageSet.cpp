/*
 * Loads and saves a set of images keyed by numeric id, together with named ranges of ids. read
 * first empties the set, checks the version word, decompresses the single KQZR block into data,
 * and parses ranges and images from that buffer in place, handing each finished image to setImage.
 * write builds the same layout in a sequence buffer: it counts the non-null images before writing
 * them in id order, then compresses the buffer as one block after the version word.
 */
#include "Other/CImageSet.h"

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CLog.h"
#include "Core/CMemoryReader.h"
#include "Core/COutputStream.h"
#include "Core/COwnedPtr.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/ImageStoredForm.h"

using namespace imagestored;

void CImageSet::clear() {
    images.clear();
    images.items().release();
    ranges.clear();
    data.clear();
}

bool CImageSet::setImage(std::int32_t id, CImage* image) {
    if (id < 0 || id > kMaxImageId) {
        // The image is taken over even when refused, so the caller must not use it after a false
        // return.
        ownedDestroy(image);
        return false;
    }
    // Growing to id + 1 keeps the index equal to the id; for example, id 5 in a three-entry array
    // grows it to six entries, with 3 and 4 staying null.
    if (id >= images.count()) images.items().setCount(id + 1);  // new entries are null
    ownedDestroy(images.data()[id]);
    images.data()[id] = image;
    return true;
}

std::int32_t CImageSet::findRange(const CString& name) const {
    if (const CImageRange* range = ranges.findValue(name)) return range->first;
    // An empty name returns 0 without logging; other names are narrowed first because the log
    // format takes %s.
    if (!name.isEmpty()) {
        CString narrow;
        CString::toNarrow(narrow, name);
        logFormat(CString::emptyString, "Range not found <%s>", narrow.cText());
    }
    // 0 is also a valid first id, so this result cannot tell a missing range from one that starts
    // at id 0.
    return 0;
}

CError* CImageSet::readVersion(CInputStream& stream) {
    std::uint32_t version = 0;
    TRV_CHECK(readU32(stream, version));
    if (version != kVersion)
        return TRV_ERROR("@trvstr_CImageSet_read_Version Unknown image set version %1 (expected 1).",
                         CString::fromInt64(version));
    return nullptr;
}

CError* CImageSet::read(CInputStream& stream) {
    clear();
    TRV_CHECK(readVersion(stream));
    // The reader below points into data, so data must not be cleared or refilled while layers
    // still use it.
    TRV_CHECK(stream.readCompressedDataKQZR(data, 0));

    // The content lives as long as the set: layers keep their pixels in it.
    CMemoryReaderStatic reader(data.data(), std::int32_t(data.size()));
    std::uint32_t rangeCount = 0;
    TRV_CHECK(readU32(reader, rangeCount));
    for (std::int32_t i = 0; i < std::int32_t(rangeCount); ++i) {
        CString name;
        std::uint32_t first = 0, last = 0;
        TRV_CHECK(reader.readString(name));
        TRV_CHECK(readU32(reader, first));
        TRV_CHECK(readU32(reader, last));
        CImageRange& range = ranges[name];  // a name given twice keeps the later ids
        range.first = std::int32_t(first);
        range.last = std::int32_t(last);
    }

    std::uint32_t imageCount = 0;
    TRV_CHECK(readU32(reader, imageCount));
    for (std::int32_t i = 0; i < std::int32_t(imageCount); ++i) {
        std::uint32_t id = 0;
        TRV_CHECK(readU32(reader, id));
        // The id is checked as unsigned before the cast, so large values that would turn negative
        // as int32 are refused too.
        if (id > std::uint32_t(kMaxImageId))
            return TRV_ERROR("@trvstr_CImageSet_read_InvalidId Image id %1 out of range (at most %2).",
                             CString::fromInt64(id), CString::fromInt(kMaxImageId));
        // If the image's read fails, COwnedPtr deletes it; ownership passes to setImage only after
        // a complete read, and setImage cannot refuse an id already checked.
        COwnedPtr<CImage> image(new CImage);
        TRV_CHECK(image->read(reader));
        setImage(std::int32_t(id), image.release());
    }
    return nullptr;
}

CError* CImageSet::write(COutputStream& stream) {
    TRV_CHECK(writeU32(stream, kVersion));

    CWriteSeqBuffer content;
    TRV_CHECK(writeU32(content, std::uint32_t(ranges.count())));
    for (const auto& node : ranges) {
        TRV_CHECK(content.writeString(node.key));
        TRV_CHECK(writeU32(content, std::uint32_t(node.value.first)));
        TRV_CHECK(writeU32(content, std::uint32_t(node.value.last)));
    }
    std::uint32_t present = 0;
    // The count written here must match the entries written below, so both loops skip null
    // entries.
    for (const CImage* image : images)
        if (image) ++present;
    TRV_CHECK(writeU32(content, present));
    for (std::int32_t id = 0; id < images.count(); ++id) {
        const CImage* image = images.at(id);
        if (!image) continue;
        // Ids above kMaxImageId would be refused on reading. The version word is already in the
        // stream when this returns, but no content block is.
        if (id > kMaxImageId)
            return TRV_ERROR("@trvstr_CImageSet_write_InvalidId Image id %1 out of range (at most %2).",
                             CString::fromInt(id), CString::fromInt(kMaxImageId));
        TRV_CHECK(writeU32(content, std::uint32_t(id)));
        TRV_CHECK(image->write(content));
    }
    CByteBuffer block;
    content.getData(block);
    // One block with id 0, which is what read decompresses.
    TRV_CHECK(stream.writeCompressedDataKQZR(block, 0));
    return nullptr;
}
