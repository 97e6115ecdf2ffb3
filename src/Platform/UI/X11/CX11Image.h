#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Platform/UI/CPlatformPixelRect.h"

class CX11Connection;

// The client-side copy of a window's pixels in the pixel format of its
// visual: bitmaps (bytes R, G, B, unused) are written into it with their
// pixel order changed to the visual's, and rectangles of it are sent to the
// window at the same place, through MIT-SHM when the connection has it
// (else XPutImage). Since the copy holds what was last sent, writing
// reports which pixels really changed, and an unchanged frame needs no
// request at all.
class CX11Image : public CCheckedObject {
public:
    CX11Image(CX11Connection& connection, bool allowSharedMemory);
    ~CX11Image() override;
    CX11Image(const CX11Image&) = delete;
    CX11Image& operator=(const CX11Image&) = delete;

    // Makes the copy width x height pixels; its contents are then unknown
    // (zero). False when no image could be made.
    bool resize(std::int32_t width, std::int32_t height);
    std::int32_t width() const { return mWidth; }
    std::int32_t height() const { return mHeight; }
    bool usesSharedMemory() const { return mShm.shmaddr != nullptr; }

    // Writes the source rectangle of a bitmap onto the destination rectangle
    // of the copy (both in pixels; the nearest source pixel for each pixel
    // when their sizes differ; clipped to the copy) and returns the bounds
    // of the pixels whose value changed (empty: none).
    CPlatformPixelRect write(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
                             const CPlatformPixelRect& destination);
    // Pixels that writes have converted into the copy so far.
    std::uint64_t getPixelsConverted() const { return mPixelsConverted; }
    // Sends a rectangle of the copy (clipped to it) to the same place of
    // the drawable; nothing for an empty one. True when a request went.
    bool put(Drawable drawable, GC gc, const CPlatformPixelRect& rect);

    // The pixel value that R, G, B become in this visual.
    unsigned long pixelValue(std::uint8_t r, std::uint8_t g, std::uint8_t b) const;

private:
    void release();
    void setUpFormat();

    CX11Connection& mConnection;
    bool mAllowSharedMemory;
    XImage* mImage = nullptr;
    XShmSegmentInfo mShm{};
    CByteBuffer mData;  // the pixels of an image without shared memory
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    // 32-bit pixels with 8-bit channels in the machine's byte order: the
    // shifts of R, G and B; otherwise every pixel goes through XPutPixel.
    bool mFast = false;
    int mShiftR = 0;
    int mShiftG = 0;
    int mShiftB = 0;
    CArray<std::int32_t> mColumns;  // source column of each destination column
    CArray<std::uint32_t> mRow;     // a row in the image's format
    std::uint64_t mPixelsConverted = 0;
};
