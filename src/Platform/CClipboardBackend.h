#pragma once

#include <cstdint>

#include "Core/CByteBuffer.h"
#include "Core/CCheckedObject.h"
#include "Core/COwnedArray.h"
#include "Core/CMutex.h"
#include "Core/CString.h"

// Flavour types of clipboard text, as MIME types. getClipboardText
// (Core/CClipboard.h) also accepts the X11 target names UTF8_STRING (UTF-8)
// and STRING (Latin-1), so that a system back end may report its targets as
// they come.
inline constexpr const char* kClipboardUtf16Text = "text/plain;charset=utf-16";  // native byte order
inline constexpr const char* kClipboardUtf8Text = "text/plain;charset=utf-8";
inline constexpr const char* kClipboardPlainText = "text/plain";                 // 8-bit characters

// Access to a clipboard: a list of items, each offering its data in one or
// more flavours, in the order of preference of the program that put them
// there. Items and flavours are indexed from 0. Every call may fail (the
// clipboard's owner went away, a conversion was refused): reading reports
// failure by a negative count or false, writing by false.
class CClipboardBackend : public CCheckedObject {
public:
    ~CClipboardBackend() override = default;

    // Number of items, or a negative number when the clipboard cannot be read.
    virtual int getItemCount() = 0;
    // Number of flavours of an item, or a negative number on failure.
    virtual int getFlavourCount(int item) = 0;
    // The type of one flavour of an item.
    virtual bool getFlavourType(int item, int flavour, CString& type) = 0;
    // A copy of the data of one flavour of an item.
    virtual bool copyFlavourData(int item, int flavour, CByteBuffer& data) = 0;

    // Removes every item; the caller becomes the clipboard's owner.
    virtual bool clear() = 0;
    // Adds a flavour to an item (item == count adds a new item). A flavour of
    // the same type already on that item is replaced.
    virtual bool putItemFlavour(int item, const CString& type, const void* bytes,
                                std::uint32_t count) = 0;
};

// The clipboard kept inside the process: used by the tests, and when no
// display exists (the system back end is installed with the window glue).
class CMemoryClipboard : public CClipboardBackend {
public:
    CMemoryClipboard() = default;
    ~CMemoryClipboard() override = default;

    int getItemCount() override;
    int getFlavourCount(int item) override;
    bool getFlavourType(int item, int flavour, CString& type) override;
    bool copyFlavourData(int item, int flavour, CByteBuffer& data) override;
    bool clear() override;
    bool putItemFlavour(int item, const CString& type, const void* bytes,
                        std::uint32_t count) override;

private:
    struct Item {
        COwnedArray<CString> types;
        COwnedArray<CByteBuffer> data;
    };

    CMutex mMutex;
    COwnedArray<Item> mItems;
};

// The back end that getClipboardText and setClipboardText use: the one
// installed by setClipboardBackend, else the process's CMemoryClipboard
// (created on first use).
CClipboardBackend* getClipboardBackend();
// Installs a back end (not owned; it must outlive its use). Null returns to
// the in-process clipboard.
void setClipboardBackend(CClipboardBackend* backend);
// Frees the in-process clipboard and its contents; run at unload, before the
// pools are released.
void releaseClipboardBackend();
