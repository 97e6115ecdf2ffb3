// The copies of a layer for display scales, and the lock and resizer
// workspaces that all layers share for making them.

#include <bit>
#include <cmath>
#include <cstring>

#include "Core/CLog.h"
#include "Core/CScopedLock.h"
#include "Core/CSpinLock.h"
#include "Other/CImageLayer.h"
#include "Other/CImageResizer.h"

namespace {

// Guards every layer's scaledCopies and the free list; held only for the
// list scans and link updates, never while pixels are resized or coded.
CSpinLock gScaledCopyLock;
// Workspaces not in use, last returned first.
CImageResizer* gFreeWorkspaces = nullptr;

// Copies larger than this many bytes of raw pixels are made empty.
constexpr std::uint64_t kMaxCopyBytes = 0x7FFFFFFF;

// A size in copy pixels from its exact extent: ceil of the extent truncated
// to 1/128 pixel; 0 for an empty or unusable one.
std::int32_t copyExtent(double exact) {
    const double size = std::ceil(std::trunc(exact) / 128.0);
    if (!(size > 0.0)) return 0;
    return size < 2147483647.0 ? std::int32_t(size) : 2147483647;
}

std::int32_t floorToInt(double x) {
    const double f = std::floor(x);
    if (!(f == f)) return 0;
    if (f <= -2147483648.0) return INT32_MIN;
    if (f >= 2147483647.0) return INT32_MAX;
    return std::int32_t(f);
}

// The copy of that scale in the cache (compared as 64-bit values), or null.
// Under the lock.
CImageLayer* findCopy(const COwnedArray<CImageLayer>& copies, double scale) {
    const std::uint64_t key = std::bit_cast<std::uint64_t>(scale);
    for (CImageLayer* copy : copies)
        if (std::bit_cast<std::uint64_t>(copy->scale) == key) return copy;
    return nullptr;
}

}  // namespace

CScaledGeometry CImageLayer::getScaledGeometry(double requested) const {
    if (requested == scale) return CScaledGeometry{width, height, originX, originY, 0.0, 0.0, 1.0};
    const double r = requested * invScale;
    const double step = 1.0 / r;
    CScaledGeometry g{};
    g.step = step;
    g.originX = floorToInt(originX * r);
    g.originY = floorToInt(originY * r);
    // The source positions of the copy's left and top edges (never right of
    // or below the layer's own).
    const double fx = g.originX * step - originX;
    const double fy = g.originY * step - originY;
    g.width = copyExtent((width - fx) * 128.0 * r);
    g.height = copyExtent((height - fy) * 128.0 * r);
    g.startX = fx + 0.5 * step - 0.5;
    g.startY = fy + 0.5 * step - 0.5;
    // What rounding up added moves the content toward the copy's left (top)
    // edge: all of it (2) or half (1).
    const double ex = g.width - (width - fx) * r;
    const double ey = g.height - (height - fy) * r;
    const std::int32_t horizontalFlag = alignFlags & 3, verticalFlag = (alignFlags >> 2) & 3;
    if (horizontalFlag == 2) g.startX += ex * step;
    if (horizontalFlag == 1) g.startX += 0.5 * ex * step;
    if (verticalFlag == 2) g.startY += ey * step;
    if (verticalFlag == 1) g.startY += 0.5 * ey * step;
    return g;
}

CImageLayerData* CImageLayer::getScaledData(double requested) {
    // Coded rows cannot be resampled.
    if (encoded) return this;

    CImageResizer* workspace = nullptr;
    {
        CScopedLock<CSpinLock> lock(gScaledCopyLock);
        if (CImageLayer* found = findCopy(scaledCopies, requested)) return found;
        workspace = gFreeWorkspaces;
        if (workspace) {
            gFreeWorkspaces = workspace->next;
            workspace->next = nullptr;
        }
    }
    if (!workspace) workspace = ownedCreate<CImageResizer>();

    CImageLayer* copy = ownedCreate<CImageLayer>();
    copy->colorIndex = colorIndex;
    copy->scale = requested;
    copy->invScale = 1.0 / requested;
    copy->extraWidth = 0;
    copy->extraHeight = 0;
    copy->alignFlags = alignFlags;
    copy->advance = 0.0;
    copy->channels = channels;
    copy->encoded = 0;
    const std::uint8_t* source = blockData();

    if (requested == scale) {
        copy->width = width;
        copy->height = height;
        copy->originX = originX;
        copy->originY = originY;
        copy->fillValue = fillValue >= 0 ? fillValue : deriveFillValue(source, width, height, channels, channels);
        copy->encodeRuns(source, channels * 8);
    } else {
        CScaledGeometry g = getScaledGeometry(requested);
        std::uint64_t bytes = std::uint64_t(g.width) * std::uint64_t(g.height) * std::uint64_t(channels);
        if (bytes > kMaxCopyBytes) {
            logFormat(CString::emptyString, "Image layer copy of %d x %d pixels at scale %g left empty", g.width,
                      g.height, requested);
            g.width = g.height = 0;
            bytes = 0;
        }
        CByteBuffer resized;
        resized.reallocate(std::uint32_t(bytes));
        const CImageResizeParams params = {0, 0, -g.step, -g.step, g.startX, g.startY, 3.0};
        // A refused call (a layer without pixels) leaves the buffer as the
        // pools gave it: the copy is made from zeros then.
        if (workspace->resize(source, width, height, resized.data(), g.width, g.height, channels, &params) == 0 &&
            bytes > 0)
            std::memset(resized.data(), 0, std::size_t(bytes));
        copy->width = g.width;
        copy->height = g.height;
        copy->originX = g.originX;
        copy->originY = g.originY;
        copy->fillValue =
            fillValue >= 0 ? fillValue : deriveFillValue(resized.data(), g.width, g.height, channels, channels);
        copy->encodeRuns(resized.data(), channels * 8);
    }

    CImageLayer* found = nullptr;
    {
        CScopedLock<CSpinLock> lock(gScaledCopyLock);
        workspace->next = gFreeWorkspaces;
        gFreeWorkspaces = workspace;
        found = findCopy(scaledCopies, requested);
        if (!found) {
            // The cache starts with its whole inline room (eight copies).
            CBuffer<CImageLayer*>& storage = scaledCopies.items().storage();
            if (storage.isNull()) storage.setCapacity(CBuffer<CImageLayer*>::kInlineCount);
            scaledCopies.addOwned(copy);
        }
    }
    if (!found) return copy;
    // Another thread made the same copy meanwhile: its copy stays.
    ownedDestroy(copy);
    return found;
}

void CImageLayer::initScaledCopyState() {
    gScaledCopyLock.unlock();
    gFreeWorkspaces = nullptr;
}

void CImageLayer::releaseScaledCopyState() {
    CImageResizer* chain = nullptr;
    {
        CScopedLock<CSpinLock> lock(gScaledCopyLock);
        chain = gFreeWorkspaces;
        gFreeWorkspaces = nullptr;
    }
    destroyResizerWorkspaceChain(chain);
}

std::int32_t CImageLayer::freeWorkspaceCount() {
    CScopedLock<CSpinLock> lock(gScaledCopyLock);
    std::int32_t count = 0;
    for (const CImageResizer* w = gFreeWorkspaces; w; w = w->next) ++count;
    return count;
}
