#pragma once

#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Platform/UI/CNativeSurface.h"
#include "Platform/UI/CWindowEventArgs.h"

class CHeadlessPlatform;
class CString;

// A surface of the headless back-end: an off-screen framebuffer of
// frame x pixel ratio pixels (bytes R, G, B, unused; cleared to 0 when its
// size changes) that records invalidations and blits, and injectors that
// send the window events as a native surface would, with the pointer,
// buttons and modifiers of the platform's scripted pointer.
class CHeadlessSurface : public CNativeSurface {
public:
    struct Blit {
        CPlatformPixelRect source;
        CPlatformRect destination;
    };

    CHeadlessSurface(const Params& params, CHeadlessPlatform& platform);
    // Leaves the platform's list.
    ~CHeadlessSurface() override;
    // The platform went first: the surface keeps working without it (no
    // pointer: position 0, 0, nothing held).
    void detachPlatform() { mPlatform = nullptr; }

    // ---- CNativeSurface ----
    CPlatformRect getFrame() override { return mFrame; }
    void setFrame(const CPlatformRect& frame) override;
    void show() override { mVisible = true; }
    void hide() override { mVisible = false; }
    bool isVisible() override { return mVisible; }
    bool isViewable() override { return mVisible && !mCovered; }
    void raise() override { ++mRaiseCount; }
    void iconify() override { mIconified = true; }
    void close() override;
    double getPixelRatio() override { return mPixelRatio; }
    // A scale above 0 becomes the pixel ratio, 0 returns to the platform's;
    // a change resizes the framebuffer and sends "update-pixel-size".
    void setHostScale(double scale) override;
    CPlatformRect getOpenerTopLevelFrame() override;
    void setKeyboardFocus() override;
    bool hasKeyboardFocus() override { return mFocused; }
    void releaseKeyboardFocus() override { mFocused = false; }
    void invalidate(const CPlatformRect& rect) override;
    bool blit(const std::uint8_t* pixels, std::int32_t strideBytes, const CPlatformPixelRect& source,
              const CPlatformRect& destination) override;

    // ---- Injectors (each returns whether an event was sent) ----
    // A press or release of button (CWindowEventArgs codes: 'L', 'R', 2, 3,
    // 4) with the click count the native side would have counted.
    bool injectMouseButton(std::int32_t button, bool isDown, std::int32_t clickCount);
    // Moves the scripted pointer to (x, y), screen points, and sends
    // "mouse-move".
    bool injectMouseMove(double x, double y);
    // Nothing for |deltaY| below CWindowEventArgs::kMinWheelDelta.
    bool injectMouseWheel(double deltaY);
    bool injectMouseExit();
    bool injectKeyPress(std::int32_t keycode);
    // "paint" of rect (the surface's points); blits are accepted meanwhile.
    bool injectPaint(const CPlatformRect& rect);
    // "paint" of the union of the invalidations since the last paint, when
    // there are any.
    bool paintInvalidated();
    // A new pixel ratio (the framebuffer follows), then "update-pixel-size".
    bool injectPixelRatio(double ratio);
    // The host hid the window that holds the surface (true) or showed it
    // again: "update-viewable" when isViewable changes.
    bool injectHostHidden(bool hidden);
    // The system or host destroyed the surface: "close-window".
    bool injectCloseWindow();
    // Files dropped at the pointer (only with acceptsDroppedFiles).
    bool injectDropFiles(const CString* paths, int count);

    // ---- Script and record ----
    void setOpenerTopLevelFrame(const CPlatformRect& frame) {
        mOpenerFrame = frame;
        mHasOpenerFrame = true;
    }
    bool isClosed() const { return mClosed; }
    bool isIconified() const { return mIconified; }
    int getRaiseCount() const { return mRaiseCount; }
    bool isPainting() const { return mPainting; }
    // Every invalidated rectangle in order (kept until clearRecords).
    const CArray<CPlatformRect>& getInvalidations() const { return mInvalidations; }
    const CArray<Blit>& getBlits() const { return mBlits; }
    void clearRecords() {
        mInvalidations.clear();
        mBlits.clear();
    }
    // The framebuffer: width x height pixels, 4 bytes each, rows
    // getFrameStride() apart.
    std::int32_t getFrameWidth() const { return mWidth; }
    std::int32_t getFrameHeight() const { return mHeight; }
    std::int32_t getFrameStride() const { return mWidth * 4; }
    const std::uint8_t* getFramePixels() const { return mPixels.data(); }
    // The pixel at (x, y) as R | G << 8 | B << 16 | unused << 24; 0 outside.
    std::uint32_t pixelAt(std::int32_t x, std::int32_t y) const;

private:
    CWindowEventArgs::Pointer pointerState() const;
    void resizeFramebuffer();

    CHeadlessPlatform* mPlatform;
    CPlatformRect mFrame;
    double mPixelRatio;
    bool mVisible = false;
    bool mCovered = false;  // the host hid the window that holds it
    bool mIconified = false;
    bool mClosed = false;
    bool mFocused = false;
    bool mPainting = false;
    int mRaiseCount = 0;
    bool mHasOpenerFrame = false;
    CPlatformRect mOpenerFrame;
    CPlatformRect mPending;  // union of the invalidations not painted yet
    CArray<CPlatformRect> mInvalidations;
    CArray<Blit> mBlits;
    std::int32_t mWidth = 0;
    std::int32_t mHeight = 0;
    CByteBuffer mPixels;
};
