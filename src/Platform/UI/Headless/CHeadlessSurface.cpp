/*
 * Implements the headless back-end surface as an in-memory framebuffer of 4 bytes per pixel, sized
 * from the frame in points times the pixel ratio, and rebuilt and zeroed whenever either of those
 * changes. The injectors fill event arguments through CWindowEventArgs and pass them to sendEvent,
 * taking the position, buttons and modifiers from the platform's scripted pointer. invalidate
 * records each rectangle and grows a pending union, which paintInvalidated turns into one injected
 * paint. blit draws only while injectPaint has mPainting set, so pixels must be blitted from
 * within the paint event's handlers. The destructor leaves the platform's list unless
 * detachPlatform cleared the pointer first.
 */
#include "Platform/UI/Headless/CHeadlessSurface.h"

#include <cmath>
#include <cstring>

#include "Core/CAttrMap.h"
#include "Core/CString.h"
#include "Platform/UI/Headless/CHeadlessPlatform.h"

namespace {

// Rounds to the nearest pixel, halves away from zero. For example, 10.5 points at ratio 1.5 gives
// 15.75, which becomes 16.
std::int32_t toPixels(double points, double ratio) { return std::int32_t(std::lround(points * ratio)); }

}  // namespace

// A positive host scale wins over the platform's pixel ratio from the start, as setHostScale does
// later.
CHeadlessSurface::CHeadlessSurface(const Params& params, CHeadlessPlatform& platform)
    : CNativeSurface(params),
      mPlatform(&platform),
      mFrame(params.frame),
      mPixelRatio(getHostScale() > 0.0 ? getHostScale() : platform.getPixelRatio()) {
    // Gives the surface a zeroed framebuffer before any blit or pixelAt can reach it.
    resizeFramebuffer();
}

CHeadlessSurface::~CHeadlessSurface() {
    // mPlatform is null after detachPlatform, so a platform that is already gone is never called.
    if (mPlatform) mPlatform->forget(this);
}

void CHeadlessSurface::resizeFramebuffer() {
    const std::int32_t width = toPixels(mFrame.width, mPixelRatio);
    const std::int32_t height = toPixels(mFrame.height, mPixelRatio);
    // A zero or negative size becomes 0, which leaves an empty buffer and makes every blit and
    // pixelAt fall outside it.
    mWidth = width > 0 ? width : 0;
    mHeight = height > 0 ? height : 0;
    mPixels.clear();
    mPixels.setSize(std::uint32_t(mWidth) * std::uint32_t(mHeight) * 4u);
    // Zeroes the new buffer so no old content survives a resize; an empty buffer is skipped.
    if (mPixels.size() > 0) std::memset(mPixels.data(), 0, mPixels.size());
}

void CHeadlessSurface::setFrame(const CPlatformRect& frame) {
    // Only a change of size rebuilds the framebuffer; moving the frame keeps its pixels.
    const bool resized = frame.width != mFrame.width || frame.height != mFrame.height;
    mFrame = frame;
    if (resized) resizeFramebuffer();
}

// Sends no event; injectCloseWindow calls this and then sends "close-window".
void CHeadlessSurface::close() {
    mClosed = true;
    mVisible = false;
    mFocused = false;
}

// Tries a scripted frame first, then the host window's frame for an embedded surface, then the
// opener's frame, following embedded openers up the chain.
CPlatformRect CHeadlessSurface::getOpenerTopLevelFrame() {
    if (mHasOpenerFrame) return mOpenerFrame;
    if (isEmbedded()) return mPlatform ? mPlatform->getHostWindowFrame() : CPlatformRect{};
    CNativeSurface* opener = getParams().opener;
    if (!opener) return CPlatformRect{};
    return opener->isEmbedded() ? opener->getOpenerTopLevelFrame() : opener->getFrame();
}

void CHeadlessSurface::setKeyboardFocus() {
    // Popups and closed surfaces never take focus.
    if (getParams().isPopup || mClosed) return;
    if (mPlatform)
        for (CHeadlessSurface* other : mPlatform->getSurfaces()) other->mFocused = false;
    mFocused = true;
}

void CHeadlessSurface::invalidate(const CPlatformRect& rect) {
    // Empty rectangles are neither recorded nor added to the pending union.
    if (rect.isEmpty()) return;
    mInvalidations.add(rect);
    mPending = mPending.united(rect);
}

bool CHeadlessSurface::blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
                            const CPlatformRect& destination) {
    // Refused outside a paint, for empty rectangles and for a negative source origin; a refused
    // blit is not recorded.
    if (!mPainting || !pixels || source.isEmpty() || destination.isEmpty() || source.x < 0 || source.y < 0)
        return false;
    // Recorded even when nothing of it lands inside the framebuffer.
    mBlits.add(Blit{source, destination});
    // Each edge is rounded on its own. At ratio 1.5, x 1 and width 2 give x0 = 2 and x1 = 5, so
    // the blit covers 3 pixels.
    const std::int32_t x0 = toPixels(destination.x, mPixelRatio);
    const std::int32_t y0 = toPixels(destination.y, mPixelRatio);
    const std::int32_t x1 = toPixels(destination.right(), mPixelRatio);
    const std::int32_t y1 = toPixels(destination.bottom(), mPixelRatio);
    // A destination that rounds to no pixels counts as done.
    if (x1 <= x0 || y1 <= y0) return true;
    // Sizes that agree: whole rows at once.
    if (x1 - x0 == source.width && y1 - y0 == source.height) {
        const std::int32_t left = x0 < 0 ? 0 : x0;
        // Clips the columns to the framebuffer; left - x0 skips the source columns that were cut.
        // For example, x0 = -2 gives left 0, and reading starts at source.x + 2.
        const std::int32_t right = x1 < mWidth ? x1 : mWidth;
        if (right <= left) return true;
        for (std::int32_t ty = y0 < 0 ? 0 : y0; ty < y1 && ty < mHeight; ++ty) {
            // The row offset is 64-bit, so a large stride times a large row does not overflow int.
            const std::uint8_t* row = pixels + (source.y + std::int64_t(ty - y0)) * strideBytes +
                                      (source.x + std::int64_t(left - x0)) * 4;
            std::memcpy(mPixels.data() + (std::size_t(ty) * std::size_t(mWidth) + std::size_t(left)) * 4u, row,
                        std::size_t(right - left) * 4u);
        }
        return true;
    }
    // Nearest source pixel for each target pixel.
    for (std::int32_t ty = y0 < 0 ? 0 : y0; ty < y1 && ty < mHeight; ++ty) {
        // Picks the nearest source row by scaling with a truncating division. With 4 source rows
        // over 8 target rows, target row 5 reads source row 5*4/8 = 2.
        const std::int64_t sy = source.y + std::int64_t(ty - y0) * source.height / (y1 - y0);
        const std::uint8_t* row = pixels + sy * strideBytes;
        std::uint8_t* out = mPixels.data() + std::size_t(ty) * std::size_t(mWidth) * 4u;
        for (std::int32_t tx = x0 < 0 ? 0 : x0; tx < x1 && tx < mWidth; ++tx) {
            const std::int64_t sx = source.x + std::int64_t(tx - x0) * source.width / (x1 - x0);
            // Copies the 4 bytes as they are, with no blending.
            std::memcpy(out + std::size_t(tx) * 4u, row + sx * 4, 4);
        }
    }
    return true;
}

std::uint32_t CHeadlessSurface::pixelAt(std::int32_t x, std::int32_t y) const {
    // Coordinates outside the framebuffer read as 0, the same value as an untouched pixel.
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return 0;
    const std::uint8_t* p = mPixels.data() + (std::size_t(y) * std::size_t(mWidth) + std::size_t(x)) * 4u;
    // Byte 0 goes lowest: the bytes 0x10, 0x20, 0x30, 0 give 0x00302010.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

CWindowEventArgs::Pointer CHeadlessSurface::pointerState() const {
    CWindowEventArgs::Pointer state;
    // Without a platform the pointer keeps its default-constructed state.
    if (!mPlatform) return state;
    mPlatform->pointer.getPosition(state.x, state.y);
    state.buttons = mPlatform->pointer.getButtons();
    state.modifiers = mPlatform->pointer.getModifiers();
    return state;
}

// ---- Injectors ----

bool CHeadlessSurface::injectMouseButton(std::int32_t button, bool isDown, std::int32_t clickCount) {
    CAttrMap args;
    const char* name = CWindowEventArgs::mouseButton(args, button, isDown, clickCount, pointerState());
    return sendEvent(name, &args);
}

bool CHeadlessSurface::injectMouseMove(double x, double y) {
    // The pointer moves first, so the event carries the new position.
    if (mPlatform) mPlatform->pointer.setPosition(x, y);
    CAttrMap args;
    const char* name = CWindowEventArgs::mouseMove(args, pointerState());
    return sendEvent(name, &args);
}

bool CHeadlessSurface::injectMouseWheel(double deltaY) {
    CAttrMap args;
    const char* name = CWindowEventArgs::mouseWheel(args, deltaY, pointerState());
    // A null name means the delta was too small: no event is sent and the call returns false.
    return name && sendEvent(name, &args);
}

bool CHeadlessSurface::injectMouseExit() { return sendEvent(CWindowEventArgs::kMouseExit, nullptr); }

bool CHeadlessSurface::injectKeyPress(std::int32_t keycode) {
    CAttrMap args;
    const char* name = CWindowEventArgs::keyPress(args, keycode, pointerState().modifiers);
    return sendEvent(name, &args);
}

bool CHeadlessSurface::injectPaint(const CPlatformRect& rect) {
    // Paints do not nest. mPainting is set only for the duration of sendEvent, so blits from the
    // paint handlers are accepted.
    if (mPainting) return false;
    CAttrMap args;
    const char* name = CWindowEventArgs::paint(args, rect);
    mPainting = true;
    const bool sent = sendEvent(name, &args);
    mPainting = false;
    return sent;
}

bool CHeadlessSurface::paintInvalidated() {
    if (mPending.isEmpty()) return false;
    // The pending union is cleared before the paint, so invalidations made during the paint
    // collect for the next call.
    const CPlatformRect rect = mPending;
    mPending = CPlatformRect{};
    return injectPaint(rect);
}

bool CHeadlessSurface::injectPixelRatio(double ratio) {
    // The negated test also rejects NaN.
    if (!(ratio > 0.0)) return false;
    // An unchanged ratio skips the resize but still sends the event.
    if (ratio != mPixelRatio) {
        mPixelRatio = ratio;
        resizeFramebuffer();
    }
    return sendEvent(CWindowEventArgs::kUpdatePixelSize, nullptr);
}

void CHeadlessSurface::setHostScale(double scale) {
    CNativeSurface::setHostScale(scale);
    // A host scale of 0 or less falls back to the platform's ratio, or keeps the current ratio
    // when there is no platform.
    const double ratio = getHostScale() > 0.0 ? getHostScale() : mPlatform ? mPlatform->getPixelRatio() : mPixelRatio;
    if (ratio == mPixelRatio || mClosed) return;
    mPixelRatio = ratio;
    resizeFramebuffer();
    sendEvent(CWindowEventArgs::kUpdatePixelSize, nullptr);
}

bool CHeadlessSurface::injectHostHidden(bool hidden) {
    const bool before = isViewable();
    mCovered = hidden;
    // mCovered changes in any case, but the event is sent only when isViewable flips. Hiding a
    // surface whose mVisible is false sends nothing.
    if (isViewable() == before || mClosed) return false;
    return sendEvent(CWindowEventArgs::kUpdateViewable, nullptr);
}

bool CHeadlessSurface::injectCloseWindow() {
    if (mClosed) return false;
    // The surface is closed before sending, so the handlers see it as closed.
    close();
    return sendEvent(CWindowEventArgs::kCloseWindow, nullptr);
}

bool CHeadlessSurface::injectDropFiles(const CString* paths, int count) {
    if (!getParams().acceptsDroppedFiles) return false;
    const CWindowEventArgs::Pointer pointer = pointerState();
    CAttrMap args;
    const char* name = CWindowEventArgs::dropFiles(args, paths, count, pointer.x, pointer.y);
    return sendEvent(name, &args);
}
