/*
 * Connects the clipboard back end to the X CLIPBOARD selection. Writing starts with clear, which
 * makes the utility window the owner, and continues with putItemFlavour, which stores items in
 * mOwned. handleEvent then answers other clients' requests from the first text flavour, or drops
 * ownership when another client takes the selection. When another client owns the selection,
 * getItemCount calls readForeign, which caches the text in mForeignType and mForeignData. The
 * flavour getters serve only that cache, so getItemCount must come before them.
 */
#include "Platform/UI/X11/CX11Clipboard.h"

#include <X11/Xatom.h>

#include <time.h>

#include "Platform/UI/X11/CX11Connection.h"
#include "Platform/UI/X11/CX11Platform.h"
#include "Platform/UI/X11/X11Functions.h"

namespace {

// Uses the monotonic clock, so the read deadline is not affected by changes to the wall clock.
std::int64_t clipboardMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct AwaitedNotify {
    Window window;
    Atom selection;
    Atom target;
};

// Matches only the SelectionNotify for our window, selection and target; XCheckIfEvent leaves
// every other event queued for the UI loop.
Bool isAwaitedNotify(Display*, XEvent* event, XPointer argument) {
    const AwaitedNotify* awaited = reinterpret_cast<const AwaitedNotify*>(argument);
    return event->type == SelectionNotify && event->xselection.requestor == awaited->window &&
           event->xselection.selection == awaited->selection && event->xselection.target == awaited->target;
}

// Each test accepts either the back end's type name or the X target name.
bool isUtf8Type(const CString& type) { return type.equals(kClipboardUtf8Text) || type.equals("UTF8_STRING"); }
bool isLatin1Type(const CString& type) { return type.equals(kClipboardPlainText) || type.equals("STRING"); }

}  // namespace

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

bool CX11Clipboard::readForeign() {
    // Cleared first, so a failed or empty read never leaves older text behind.
    mHasForeign = false;
    mForeignData.clear();
    CX11Connection* connection = mPlatform.acquireConnection();
    if (!connection) return false;
    Display* display = connection->display();
    const CX11Connection::Atoms& atoms = connection->atoms();
    const Window window = connection->utilityWindow();
    // With no owner, nothing is requested: the clipboard is empty and the read counts as a
    // success.
    if (XGetSelectionOwner(display, atoms.clipboard) == None) {
        mPlatform.settle();
        return true;  // an empty clipboard
    }
    // Both attempts share this one deadline, so they wait at most kReadTimeoutNs in total.
    const std::int64_t deadline = clipboardMonotonicNs() + kReadTimeoutNs;
    bool readable = true;
    for (Atom target : {atoms.utf8String, Atom(XA_STRING)}) {
        // Removes any leftover transfer property, so it cannot be mistaken for this reply.
        XDeleteProperty(display, window, atoms.transfer);
        XConvertSelection(display, atoms.clipboard, target, atoms.transfer, window, mPlatform.getLastEventTime());
        AwaitedNotify awaited{window, atoms.clipboard, target};
        XEvent event;
        if (!connection->waitForEvent(event, &isAwaitedNotify, reinterpret_cast<XPointer>(&awaited),
                                      deadline - clipboardMonotonicNs())) {
            readable = false;  // the owner does not answer
            break;
        }
        // The owner refused this target: the loop tries STRING next.
        if (event.xselection.property == None) continue;  // refused: try the next form
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Deleting the property while reading it leaves nothing behind; the large length reads the
        // whole property.
        const int status = XGetWindowProperty(display, window, atoms.transfer, 0, 0x1FFFFFFF, True,
                                              AnyPropertyType, &type, &format, &count, &after, &data);
        // Only 8-bit data that is not an INCR start is taken.
        if (status == Success && type != atoms.incr && format == 8) {
            mForeignData.assign(data, std::uint32_t(count));
            mForeignType = CString(target == atoms.utf8String ? "UTF8_STRING" : "STRING");
            mHasForeign = true;
        }
        if (data) XFree(data);
        // An INCR transfer or a failed read makes the clipboard unreadable rather than empty.
        if (status != Success || type == atoms.incr) readable = false;
        break;
    }
    mPlatform.settle();
    return readable;
}

int CX11Clipboard::getItemCount() {
    // While we are the owner, the items come from mOwned without asking the server.
    if (mOwner) return mOwned.getItemCount();
    // Returns -1 when the owner could not be read, and 0 for an empty clipboard.
    if (!readForeign()) return -1;
    return mHasForeign ? 1 : 0;
}

int CX11Clipboard::getFlavourCount(int item) {
    if (mOwner) return mOwned.getFlavourCount(item);
    // The cached text is a single item with a single flavour.
    return item == 0 && mHasForeign ? 1 : -1;
}

bool CX11Clipboard::getFlavourType(int item, int flavour, CString& type) {
    if (mOwner) return mOwned.getFlavourType(item, flavour, type);
    if (item != 0 || flavour != 0 || !mHasForeign) return false;
    type = mForeignType;
    return true;
}

bool CX11Clipboard::copyFlavourData(int item, int flavour, CByteBuffer& data) {
    if (mOwner) return mOwned.copyFlavourData(item, flavour, data);
    if (item != 0 || flavour != 0 || !mHasForeign) return false;
    data = mForeignData;
    return true;
}

// ---------------------------------------------------------------------------
// Writing and serving
// ---------------------------------------------------------------------------

bool CX11Clipboard::clear() {
    CX11Connection* connection = mPlatform.acquireConnection();
    if (!connection) return false;
    Display* display = connection->display();
    const Atom clipboard = connection->atoms().clipboard;
    const Window window = connection->utilityWindow();
    // The time of the input that asked for it; a time older than the
    // present owner's is refused by the server, then the current time is
    // used.
    Time time = mPlatform.getLastEventTime();
    XSetSelectionOwner(display, clipboard, window, time);
    if (XGetSelectionOwner(display, clipboard) != window && time != CurrentTime) {
        time = CurrentTime;
        XSetSelectionOwner(display, clipboard, window, time);
    }
    // Ownership is confirmed by asking the server, since XSetSelectionOwner reports no refusal.
    mOwner = XGetSelectionOwner(display, clipboard) == window;
    // answer compares request times with this value to refuse requests made before we took the
    // selection.
    mOwnedSince = time;
    mOwned.clear();
    mHasForeign = false;
    mPlatform.settle();
    return mOwner;
}

bool CX11Clipboard::putItemFlavour(int item, const CString& type, const void* bytes, std::uint32_t count) {
    // Items can be added only after a successful clear.
    if (!mOwner) return false;
    return mOwned.putItemFlavour(item, type, bytes, count);
}

bool CX11Clipboard::ownText(CByteBuffer& utf8) {
    // Only item 0 is searched, and the first UTF-8 or Latin-1 flavour in order wins.
    const int flavours = mOwned.getFlavourCount(0);
    for (int flavour = 0; flavour < flavours; ++flavour) {
        CString type;
        if (!mOwned.getFlavourType(0, flavour, type)) continue;
        const bool isUtf8 = isUtf8Type(type);
        if (!isUtf8 && !isLatin1Type(type)) continue;
        CByteBuffer data;
        if (!mOwned.copyFlavourData(0, flavour, data)) continue;
        if (isUtf8) {
            utf8 = data;
            return true;
        }
        const CString text(reinterpret_cast<const char*>(data.data()), int(data.size()));
        text.toUtf8(utf8);
        if (utf8.size() > 0) utf8.resize(utf8.size() - 1);  // without the NUL
        return true;
    }
    return false;
}

void CX11Clipboard::answer(const XSelectionRequestEvent& request) {
    CX11Connection* connection = mPlatform.getConnection();
    if (!connection) return;
    Display* display = connection->display();
    const CX11Connection::Atoms& atoms = connection->atoms();
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // A reply whose property stays None tells the requestor that the request was refused.
    reply.property = None;
    // Old clients name no property: the target's name is used.
    const Atom property = request.property != None ? request.property : request.target;
    // For example, ownership since time 1000 refuses a request stamped 900; CurrentTime on either
    // side is accepted.
    const bool current = request.time == CurrentTime || mOwnedSince == CurrentTime || request.time >= mOwnedSince;
    CByteBuffer utf8;
    // Any unmet condition leaves the reply as a refusal.
    if (mOwner && current && request.selection == atoms.clipboard && ownText(utf8)) {
        if (request.target == atoms.targets) {
            // Format-32 property data is passed to Xlib as an array of long, one entry for each of
            // the 3 atoms.
            const long targets[] = {long(atoms.targets), long(atoms.utf8String), long(XA_STRING)};
            XChangeProperty(display, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(targets), 3);
            reply.property = property;
        } else if (request.target == atoms.utf8String || request.target == XA_STRING) {
            CByteBuffer bytes;
            if (request.target == XA_STRING) {
                CString text;
                text.setUtf8Bytes(utf8.data(), utf8.size());
                bytes.setSize(std::uint32_t(text.length()));
                for (int i = 0; i < text.length(); ++i) {
                    const char32_t c = text.charAt(i);
                    // Characters from 256 upward become '?'.
                    bytes[std::size_t(i)] = c < 256 ? std::uint8_t(c) : std::uint8_t('?');
                }
            } else {
                bytes = utf8;
            }
            // The request size counts 4-byte units, and 1024 bytes are kept back for the request's
            // own fields. For example, 65535 units allow 261116 bytes.
            long units = XExtendedMaxRequestSize(display);
            if (units == 0) units = XMaxRequestSize(display);
            if (std::int64_t(bytes.size()) <= std::int64_t(units) * 4 - 1024) {
                XChangeProperty(display, request.requestor, property, request.target, 8, PropModeReplace,
                                bytes.data(), int(bytes.size()));
                reply.property = property;
            }
        }
    }
    // The reply is sent even when refused, so the requestor does not wait for one.
    XEvent event;
    event.xselection = reply;
    XSendEvent(display, request.requestor, False, NoEventMask, &event);
    XFlush(display);
}

void CX11Clipboard::handleEvent(XEvent& event) {
    CX11Connection* connection = mPlatform.getConnection();
    if (!connection) return;
    if (event.type == SelectionRequest) {
        answer(event.xselectionrequest);
    } else if (event.type == SelectionClear && event.xselectionclear.selection == connection->atoms().clipboard) {
        // Another client took the clipboard.
        mOwner = false;
        // SelectionClear events for other selections are ignored.
        mOwned.clear();
    }
}

void CX11Clipboard::connectionClosed() {
    // What a read found stays for the calls that follow it.
    mOwner = false;
    // Only what we owned is dropped; the foreign cache is kept.
    mOwned.clear();
}
