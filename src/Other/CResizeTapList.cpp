/*
 * Builds, for each destination pixel, its kernel weights and first source tap, plus the padding
 * the source row needs on each side; unchanged sizes, offset and kernel return at once.
 */
#include <cmath>
#include <cstdint>

#include "Other/CImageResizer.h"

CResizeTapList::~CResizeTapList() { delete[] entries; }

void CResizeTapList::build(std::int32_t srcSize, std::int32_t dstSize, CResizeKernel& kernel, float* base,
                           double offset) {
    if (keySrcSize != 0 && srcSize == keySrcSize && dstSize == keyDstSize && offset == keyOffset &&
        keyKernel == &kernel)
        return;
    const std::int64_t n = kernel.halfTaps;
    // The scale comes from the kernel, so its setup must have run first.
    const double scale = kernel.keyScale;
    const std::int64_t c = kernel.channels;
    const std::int64_t firstFloor = std::int64_t(std::floor(offset));
    const std::int64_t lastFloor = std::int64_t(std::floor(scale * (dstSize - 1) + offset));
    // Example: n 3, offset 0.5, scale 1, 10 pixels both ways gives left 2, lastFloor 9 and right
    // 3.
    const std::int64_t left = n - firstFloor - 1;
    const std::int64_t right = n - srcSize + lastFloor + 1;
    leftPad = std::int32_t(left > 0 ? left : 0);
    rightPad = std::int32_t(right > 0 ? right : 0);

    if (capacity < std::size_t(dstSize)) {
        delete[] entries;
        capacity = std::size_t(dstSize);
        entries = new Entry[capacity];
    }
    for (std::int32_t i = 0; i < dstSize; ++i) {
        const double p = scale * i + offset;
        const double f = std::floor(p);
        Entry& entry = entries[i];
        entry.weights = kernel.getWeights(p - f);
        // The window starts n - 1 samples before floor(p), counted in the padded row; in the
        // example pixel 0 gets index 0.
        entry.index = std::int64_t(f) + leftPad - (n - 1);
        // Without a base this holds a byte offset, 4 bytes per float.
        entry.position =
            base ? reinterpret_cast<std::intptr_t>(base + entry.index * c) : std::intptr_t(entry.index * c * 4);
    }
    keySrcSize = srcSize;
    keyDstSize = dstSize;
    keyOffset = offset;
    keyKernel = &kernel;
    ++buildCount;
}
