#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CDataSet.h"
#include "Core/CMap.h"
#include "Core/COwnedArray.h"
#include "Core/CString.h"
#include "Other/CImage.h"

class CError;
class CInputStream;
class COutputStream;

// A named range of image ids, both ends included.
struct CImageRange {
    std::int32_t first = 0;
    std::int32_t last = -1;
};

// A data set of images by numeric id with named ranges of ids (type "imgs").
//
// Stored form: u32 version 1, then one KQZR block (id 0) whose content is
//     u32 range count, each: string name, u32 first id, u32 last id
//     u32 image count, each: u32 id, the image (CImage)
// Reading decompresses the block into `data` once; the layers' pixel blocks
// stay there in place, so they live as long as the set is neither read again
// nor destroyed.
//
// A set is outside input: a damaged one fails its read with an error that
// names what is wrong (an unknown version, a damaged block, an id above
// kMaxImageId, a layer whose pixel block does not match its geometry, data
// that ends early). What was read before the failure stays: the ranges and the
// images completed so far.
class CImageSet : public CDataSet {
public:
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::int32_t kMaxImageId = 65535;

    // Index = image id; ids not in the set are null entries.
    COwnedArray<CImage> images;
    // Named ranges, ordered by name.
    CMap<CString, CImageRange> ranges;
    // The decompressed content of the stored block.
    CByteBuffer data;

    CImageSet() = default;
    ~CImageSet() override { clear(); }
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;

    std::uint32_t getTypeId() const override { return makeTypeId('i', 'm', 'g', 's'); }
    CError* read(CInputStream& stream) override;
    CError* write(COutputStream& stream) override;

    // Reads the leading version of a stored set and refuses any but kVersion
    // with the error read gives, without reading further.
    static CError* readVersion(CInputStream& stream);

    // Deletes every image (last first) and every range and frees `data`.
    void clear();
    // Stores the image under id (0..kMaxImageId), taking it over; an image
    // already there is deleted. Outside that range the image is deleted and
    // false returned.
    bool setImage(std::int32_t id, CImage* image);

    // The first image id of the range of that name (exact, by code point),
    // 0 when the set has none; a missing name that is not empty logs
    // "Range not found <name>". Callers add their frame offset and check the
    // result against the image count themselves.
    std::int32_t findRange(const CString& name) const;
};
