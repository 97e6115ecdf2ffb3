/*
 * Keeps an XImage that mirrors a window's pixels and fills it from bitmaps whose bytes are R, G,
 * B, unused. resize first drops the previous image through release. It then builds a new one in a
 * MIT-SHM segment when that is allowed and the attach succeeds, or else over mData, and finally
 * has setUpFormat choose between the fast 32-bit path and the per-pixel XPutPixel path. write
 * converts, scales and compares rows against what the image already holds, and returns the changed
 * bounds that the caller then hands to put. Both write and put need a successful resize first;
 * until then they return empty or false.
 */
#include "Platform/UI/X11/CX11Image.h"

#include <X11/Xutil.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

// The shift of a mask of exactly 8 contiguous bits, or -1.
int byteMaskShift(unsigned long mask) {
    // Tries each shift from 0 to 24. For example, 0xFF0000 gives 16, since 0xFF0000 >> 16 is 0xFF
    // and shifting back restores the mask. 0x1FF gives -1, because no shift leaves exactly 0xFF
    // without losing a bit.
    for (int shift = 0; shift <= 24; ++shift)
        if ((mask >> shift) == 0xFF && ((mask >> shift) << shift) == mask) return shift;
    return -1;
}

// The value of an 8-bit channel spread over mask.
unsigned long channelValue(std::uint8_t value, unsigned long mask) {
    // A visual without this channel gets no bits for it.
    if (!mask) return 0;
    // Finds the lowest set bit, then scales 0..255 to 0..top, rounding to nearest. For the 5-bit
    // mask 0xF800, top is 31, so 128 becomes (128 * 31 + 127) / 255 = 16, which is then shifted
    // left by 11.
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    const unsigned long top = mask >> shift;
    return ((value * top + 127) / 255) << shift;
}

// True when the low byte of a 16-bit 1 is stored first.
bool machineIsLittleEndian() {
    const std::uint16_t probe = 1;
    std::uint8_t first;
    std::memcpy(&first, &probe, 1);
    return first == 1;
}

}  // namespace

CX11Image::CX11Image(CX11Connection& connection, bool allowSharedMemory)
    : mConnection(connection), mAllowSharedMemory(allowSharedMemory) {}

CX11Image::~CX11Image() { release(); }

// Frees the current image and its segment and leaves width and height at 0. It does nothing when
// there is no image, so the destructor, resize and repeated calls can all run it.
void CX11Image::release() {
    if (!mImage) return;
    Display* display = mConnection.display();
    if (mShm.shmaddr) {
        // A broken connection may send nothing, so the segment is then only detached locally.
        if (!mConnection.isBroken()) {
            XShmDetach(display, &mShm);
            // The server lets go of the segment before it goes.
            mConnection.sync();
        }
        shmdt(mShm.shmaddr);
        mShm = XShmSegmentInfo{};
    }
    // Cleared so that XDestroyImage frees neither the pixels, which belong to the segment or to
    // mData, nor the segment info that XShmCreateImage stored in obdata.
    mImage->data = nullptr;
    mImage->obdata = nullptr;
    XDestroyImage(mImage);
    mImage = nullptr;
    mData.clear();
    mWidth = mHeight = 0;
}

bool CX11Image::resize(std::int32_t width, std::int32_t height) {
    // The old image goes first, so a failed resize leaves no image and a size of 0 x 0.
    release();
    if (width <= 0 || height <= 0 || mConnection.isBroken()) return false;
    Display* display = mConnection.display();
    if (mAllowSharedMemory && mConnection.hasSharedMemory()) {
        // With a null data pointer the image only works out the layout, and its bytes_per_line
        // then sizes the segment.
        XImage* image = XShmCreateImage(display, mConnection.visual(), unsigned(mConnection.depth()), ZPixmap,
                                        nullptr, &mShm, unsigned(width), unsigned(height));
        if (image) {
            const std::size_t bytes = std::size_t(image->bytes_per_line) * std::size_t(height);
            mShm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
            // Uses -1 for failure the way shmat itself reports it, so one test covers both a
            // failed shmget and a failed shmat.
            void* address = mShm.shmid >= 0 ? shmat(mShm.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
            bool attached = false;
            if (address != reinterpret_cast<void*>(-1)) {
                mShm.shmaddr = image->data = static_cast<char*>(address);
                mShm.readOnly = False;
                XShmAttach(display, &mShm);
                // sync returns the errors the attach caused. Any error means the server cannot use
                // the segment, and the plain image below is used instead.
                attached = mConnection.sync() == 0;
                if (!attached) {
                    shmdt(address);
                    mShm.shmaddr = nullptr;
                }
            }
            // Marked for removal now: it goes when the last user detaches.
            if (mShm.shmid >= 0) shmctl(mShm.shmid, IPC_RMID, nullptr);
            if (attached) {
                mImage = image;
                std::memset(image->data, 0, bytes);
            } else {
                // Cleared so that XDestroyImage does not try to free the segment's address.
                image->data = nullptr;
                XDestroyImage(image);
                mShm = XShmSegmentInfo{};
            }
        }
    }
    // Reached when MIT-SHM is not allowed, not offered, or when any step of it failed.
    if (!mImage) {
        // Offset 0, 32-bit row padding and bytes_per_line 0 let Xlib compute the row length from
        // the width, depth and padding.
        XImage* image = XCreateImage(display, mConnection.visual(), unsigned(mConnection.depth()), ZPixmap, 0,
                                     nullptr, unsigned(width), unsigned(height), 32, 0);
        if (!image) return false;
        mData.setSize(std::uint32_t(image->bytes_per_line) * std::uint32_t(height));
        std::memset(mData.data(), 0, mData.size());
        image->data = reinterpret_cast<char*>(mData.data());
        mImage = image;
    }
    mWidth = width;
    mHeight = height;
    setUpFormat();
    return true;
}

void CX11Image::setUpFormat() {
    mShiftR = byteMaskShift(mImage->red_mask);
    mShiftG = byteMaskShift(mImage->green_mask);
    mShiftB = byteMaskShift(mImage->blue_mask);
    // machineOrder holds when the image's byte order matches the machine's.
    const bool machineOrder = (mImage->byte_order == LSBFirst) == machineIsLittleEndian();
    // The bitmap's pixels are read as little-endian words there.
    mFast = mImage->bits_per_pixel == 32 && machineOrder && machineIsLittleEndian() && mShiftR >= 0 &&
            mShiftG >= 0 && mShiftB >= 0;
}

// In the fast format each 8-bit channel is simply shifted into place. Otherwise channelValue
// scales it into its mask, as a 16-bit visual needs.
unsigned long CX11Image::pixelValue(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
    if (mFast) return (unsigned long)r << mShiftR | (unsigned long)g << mShiftG | (unsigned long)b << mShiftB;
    return channelValue(r, mImage->red_mask) | channelValue(g, mImage->green_mask) |
           channelValue(b, mImage->blue_mask);
}

CPlatformPixelRect CX11Image::write(const std::uint8_t* pixels, std::int32_t strideBytes,
                                    const CPlatformPixelRect& source, const CPlatformPixelRect& destination) {
    // A missing image or bitmap, an empty rectangle or a negative source origin writes nothing and
    // reports no change.
    if (!mImage || !pixels || source.isEmpty() || destination.isEmpty() || source.x < 0 || source.y < 0) return {};
    // The destination is clipped in 64 bits so that x + width cannot overflow. cx0..cx1 and
    // cy0..cy1 are the part that falls inside the image.
    const std::int64_t x0 = destination.x, y0 = destination.y;
    const std::int64_t x1 = x0 + destination.width, y1 = y0 + destination.height;
    const std::int32_t cx0 = std::int32_t(x0 < 0 ? 0 : x0), cy0 = std::int32_t(y0 < 0 ? 0 : y0);
    const std::int32_t cx1 = std::int32_t(x1 > mWidth ? mWidth : x1), cy1 = std::int32_t(y1 > mHeight ? mHeight : y1);
    if (cx1 <= cx0 || cy1 <= cy0) return {};
    // Counts every clipped pixel as converted, whether or not it changed.
    mPixelsConverted += std::uint64_t(cx1 - cx0) * std::uint64_t(cy1 - cy0);

    // The source column of each destination column: a plain copy when the
    // sizes agree.
    const int columns = cx1 - cx0;
    mColumns.setCountRaw(0);
    mColumns.reserve(columns);
    // Picks the nearest pixel by truncation: a source 100 wide drawn onto a destination 200 wide
    // at x 0 maps column 3 to 3 * 100 / 200 = 1. Columns clipped off the left edge still shift the
    // mapping through tx - x0.
    for (std::int32_t tx = cx0; tx < cx1; ++tx)
        mColumns.add(std::int32_t(source.x + (tx - x0) * source.width / destination.width));
    const std::int32_t* sourceColumns = mColumns.data();

    const bool straight = destination.width == source.width;  // column i is source column first + i
    std::int32_t minX = cx1, maxX = -1, minY = cy1, maxY = -1;
    mRow.setCountRaw(0);
    if (mFast) mRow.reserve(columns);
    // The fast path converts a whole row into mRow's storage before comparing it with the image.
    std::uint32_t* converted = mFast ? mRow.data() : nullptr;
    for (std::int32_t ty = cy0; ty < cy1; ++ty) {
        // Rows are mapped to source rows the same way as columns.
        const std::int64_t sy = source.y + (ty - y0) * source.height / destination.height;
        const std::uint8_t* row = pixels + sy * strideBytes;
        std::uint8_t* out = reinterpret_cast<std::uint8_t*>(mImage->data) +
                            std::size_t(ty) * std::size_t(mImage->bytes_per_line);
        int first = columns, last = -1;
        if (mFast) {
            // The row in the image's format first (a loop the compiler
            // vectorises), then only the span that differs is copied.
            const int shiftR = mShiftR, shiftG = mShiftG, shiftB = mShiftB;
            auto convert = [=](std::uint32_t value) {
                // Byte 0 of the little-endian word is R, byte 1 is G and byte 2 is B; byte 3 is
                // dropped.
                return (value & 0xFFu) << shiftR | ((value >> 8) & 0xFFu) << shiftG | ((value >> 16) & 0xFFu) << shiftB;
            };
            // Without horizontal scaling the source columns are consecutive, so the row is read
            // from a single starting point.
            if (straight) {
                const std::uint8_t* from = row + std::size_t(sourceColumns[0]) * 4u;
                for (int i = 0; i < columns; ++i) {
                    std::uint32_t value;
                    std::memcpy(&value, from + std::size_t(i) * 4u, 4);
                    converted[i] = convert(value);
                }
            } else {
                for (int i = 0; i < columns; ++i) {
                    std::uint32_t value;
                    std::memcpy(&value, row + std::size_t(sourceColumns[i]) * 4u, 4);
                    converted[i] = convert(value);
                }
            }
            std::uint8_t* target = out + std::size_t(cx0) * 4u;
            const std::size_t bytes = std::size_t(columns) * 4u;
            // An unchanged row leaves first and last unset and adds nothing to the bounds.
            if (std::memcmp(target, converted, bytes) == 0) continue;
            const std::uint8_t* fresh = reinterpret_cast<const std::uint8_t*>(converted);
            // The changed span is trimmed byte by byte from both ends, then widened to whole
            // pixels. In a 10-pixel row where only byte 13 differs, begin is 13 and end is 14, so
            // only pixel 3 is copied.
            std::size_t begin = 0, end = bytes;
            while (begin < end && target[begin] == fresh[begin]) ++begin;
            while (end > begin && target[end - 1] == fresh[end - 1]) --end;
            first = int(begin / 4);
            last = int((end - 1) / 4);
            std::memcpy(target + std::size_t(first) * 4u, fresh + std::size_t(first) * 4u,
                        std::size_t(last - first + 1) * 4u);
        } else {
            // The general path compares and stores one pixel at a time through XGetPixel and
            // XPutPixel.
            for (int i = 0; i < columns; ++i) {
                const std::uint8_t* p = row + std::size_t(sourceColumns[i]) * 4u;
                const unsigned long value = pixelValue(p[0], p[1], p[2]);
                if (XGetPixel(mImage, cx0 + i, ty) == value) continue;
                XPutPixel(mImage, cx0 + i, ty, value);
                if (first > i) first = i;
                last = i;
            }
        }
        if (last < 0) continue;
        // first and last are relative to cx0, so they are moved into image coordinates here.
        if (minX > cx0 + first) minX = cx0 + first;
        if (maxX < cx0 + last) maxX = cx0 + last;
        if (minY > ty) minY = ty;
        // Rows are visited top to bottom, so the latest changed row is the bottom edge.
        maxY = ty;
    }
    // maxX stays -1 when no row changed.
    if (maxX < 0) return {};
    return CPlatformPixelRect{minX, minY, maxX - minX + 1, maxY - minY + 1};
}

bool CX11Image::put(Drawable drawable, GC gc, const CPlatformPixelRect& rect) {
    if (!mImage || mConnection.isBroken()) return false;
    // Clips the rectangle to the image the way write clips its destination, using 64 bits for the
    // right and bottom edges.
    const std::int32_t x0 = rect.x < 0 ? 0 : rect.x, y0 = rect.y < 0 ? 0 : rect.y;
    const std::int64_t right = std::int64_t(rect.x) + rect.width, bottom = std::int64_t(rect.y) + rect.height;
    const std::int32_t x1 = std::int32_t(right > mWidth ? mWidth : right);
    const std::int32_t y1 = std::int32_t(bottom > mHeight ? mHeight : bottom);
    if (x1 <= x0 || y1 <= y0) return false;
    Display* display = mConnection.display();
    // The segment path asks for no completion event (the final False).
    if (mShm.shmaddr)
        XShmPutImage(display, drawable, gc, mImage, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0), False);
    else
        XPutImage(display, drawable, gc, mImage, x0, y0, x0, y0, unsigned(x1 - x0), unsigned(y1 - y0));
    return true;
}
