#pragma once

#include <X11/Xlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CString.h"
#include "Platform/CClipboardBackend.h"

class CX11Platform;

// The CLIPBOARD selection as a clipboard back end (UI thread only).
//
// Writing makes our utility window the selection's owner and keeps the
// items here; requests of other clients are answered from the UI loop with
// TARGETS, UTF8_STRING and STRING (Latin-1, '?' for characters beyond it)
// from the first text flavour. Reading while another client owns the
// selection asks it for UTF8_STRING, else STRING, and waits on our own
// connection for at most kReadTimeoutNs in all; the text found is one item
// with one flavour ("UTF8_STRING" or "STRING"). Transfers in parts (INCR)
// are not taken: such a selection reads as empty, and text too large for
// one request is refused to the requestor.
class CX11Clipboard : public CClipboardBackend {
public:
    static constexpr std::int64_t kReadTimeoutNs = 500000000;

    explicit CX11Clipboard(CX11Platform& platform) : mPlatform(platform) {}

    int getItemCount() override;
    int getFlavourCount(int item) override;
    bool getFlavourType(int item, int flavour, CString& type) override;
    bool copyFlavourData(int item, int flavour, CByteBuffer& data) override;
    bool clear() override;
    bool putItemFlavour(int item, const CString& type, const void* bytes, std::uint32_t count) override;

    // We own the selection (the connection must stay).
    bool isOwner() const { return mOwner; }
    // Selection events of the utility window.
    void handleEvent(XEvent& event);
    // The connection closes: nothing is ours any more.
    void connectionClosed();

private:
    // Reads the other owner's text into mForeign; false when it could not
    // be read.
    bool readForeign();
    // The text of our first text flavour as UTF-8; false without one.
    bool ownText(CByteBuffer& utf8);
    void answer(const XSelectionRequestEvent& request);

    CX11Platform& mPlatform;
    bool mOwner = false;
    Time mOwnedSince = CurrentTime;
    CMemoryClipboard mOwned;
    // What the last read found: a flavour type and its data.
    bool mHasForeign = false;
    CString mForeignType;
    CByteBuffer mForeignData;
};
