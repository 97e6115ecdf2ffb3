// The CLIPBOARD selection of the X11 back-end against other X clients: the
// host's connection reads what we set, and an owner on a thread of its own
// answers our reads.

#include "Platform/UI/X11/X11TestSupport.h"

#include <X11/Xatom.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Core/CClipboard.h"
#include "Platform/CClipboardBackend.h"
#include "Platform/CRunLoop.h"

namespace {

// Another client that owns the clipboard and answers from its own thread:
// with UTF8_STRING and STRING, with STRING only, or not at all.
class ForeignOwner {
public:
    // The mode decides only how answer replies: kSilent sends nothing, kLatin1Only grants STRING
    // alone, and kUtf8 grants both STRING and UTF8_STRING.
    enum Mode { kUtf8, kLatin1Only, kSilent };

    // Opens a connection of its own and claims CLIPBOARD for an unmapped 1 x 1 window. XSync makes
    // the claim reach the server before the serving thread starts, so a read made right after
    // construction finds this owner.
    ForeignOwner(const char* displayName, Mode mode, std::string bytes) : mMode(mode), mBytes(std::move(bytes)) {
        mDisplay = XOpenDisplay(displayName);
        mWindow = XCreateSimpleWindow(mDisplay, DefaultRootWindow(mDisplay), 0, 0, 1, 1, 0, 0, 0);
        mClipboard = XInternAtom(mDisplay, "CLIPBOARD", False);
        mUtf8 = XInternAtom(mDisplay, "UTF8_STRING", False);
        XSetSelectionOwner(mDisplay, mClipboard, mWindow, CurrentTime);
        XSync(mDisplay, False);
        mThread = std::thread([this] { serve(); });
    }
    // Setting mStop ends serve within one 10 ms poll. The display is touched here only after join,
    // so Xlib is never used by two threads at once. Destroying the window gives up the selection.
    ~ForeignOwner() {
        mStop = true;
        mThread.join();
        XDestroyWindow(mDisplay, mWindow);
        XCloseDisplay(mDisplay);
    }

private:
    // The poll timeout bounds how late mStop is noticed. XPending then drains every queued event,
    // and only SelectionRequest gets a reply.
    void serve() {
        while (!mStop) {
            pollfd fd{ConnectionNumber(mDisplay), POLLIN, 0};
            poll(&fd, 1, 10);
            while (XPending(mDisplay)) {
                XEvent event;
                XNextEvent(mDisplay, &event);
                if (event.type == SelectionRequest) answer(event.xselectionrequest);
            }
        }
    }
    // A SelectionNotify whose property stays None tells the requestor it was refused. kSilent
    // returns before sending anything, so the requestor has to give up on its own. The bytes are
    // stored unchanged under the requested target, so in kLatin1Only they must already be Latin-1.
    // Any other target, TARGETS included, is refused.
    void answer(const XSelectionRequestEvent& request) {
        if (mMode == kSilent) return;
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.requestor = request.requestor;
        reply.xselection.selection = request.selection;
        reply.xselection.target = request.target;
        reply.xselection.time = request.time;
        reply.xselection.property = None;
        const bool offered = request.target == XA_STRING || (request.target == mUtf8 && mMode == kUtf8);
        if (offered) {
            XChangeProperty(mDisplay, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(mBytes.data()), int(mBytes.size()));
            reply.xselection.property = request.property;
        }
        // NoEventMask delivers the event to the client that created the requestor window. XFlush
        // sends it at once instead of waiting for the next Xlib call on this thread.
        XSendEvent(mDisplay, request.requestor, False, NoEventMask, &reply);
        XFlush(mDisplay);
    }

    Mode mMode;
    std::string mBytes;
    Display* mDisplay;
    Window mWindow;
    Atom mClipboard, mUtf8;
    // Written by the test thread and read by the serving thread.
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

class CX11ClipboardTest : public X11Test {
protected:
    // platform stays null when the base setup skips the test, and then no backend is installed.
    void SetUp() override {
        X11Test::SetUp();
        if (platform) setClipboardBackend(platform->getClipboard());
    }
    // The backend is cleared before the base teardown, while the platform it points to still
    // exists.
    void TearDown() override {
        setClipboardBackend(nullptr);
        X11Test::TearDown();
    }
    // What the host reads of the clipboard in that form ("<refused>" when
    // refused); the back-end answers from its loop meanwhile.
    std::string hostRead(Atom target, Atom* type = nullptr) {
        const Atom property = atom("HOST_TRANSFER");
        XConvertSelection(host, atom("CLIPBOARD"), target, property, parent, CurrentTime);
        XEvent notify{};
        // Polls the host's queue until the owner's SelectionNotify arrives, or returns "<no
        // answer>" when waitFor times out.
        if (!waitFor([&] { return XCheckTypedWindowEvent(host, parent, SelectionNotify, &notify); }))
            return "<no answer>";
        if (notify.xselection.property == None) return "<refused>";
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        // Reads up to 1 << 20 units and deletes the property (True), so the next read starts from
        // an empty property.
        XGetWindowProperty(host, parent, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &count,
                           &after, &data);
        std::string bytes;
        if (data && format == 8) bytes.assign(reinterpret_cast<const char*>(data), count);
        // A format-32 reply is taken as a list of atoms, as TARGETS answers, and its names are
        // joined by spaces. Xlib hands format-32 data back as longs.
        if (data && format == 32) {
            const long* atoms = reinterpret_cast<const long*>(data);
            for (unsigned long i = 0; i < count; ++i) {
                char* name = XGetAtomName(host, Atom(atoms[i]));
                bytes += std::string(bytes.empty() ? "" : " ") + name;
                XFree(name);
            }
        }
        if (data) XFree(data);
        if (type) *type = actual;
        return bytes;
    }
};

TEST_F(CX11ClipboardTest, TextSetHereIsReadByAnotherClientInEachForm) {
    setClipboardText(CString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e 1\xE2\x82\xAC"));
    auto* clipboard = static_cast<CX11Clipboard*>(platform->getClipboard());
    EXPECT_TRUE(clipboard->isOwner());
    Atom type = None;
    EXPECT_EQ(hostRead(atom("UTF8_STRING"), &type), "Gr\xC3\xBC\xC3\x9F" "e 1\xE2\x82\xAC");
    EXPECT_EQ(type, atom("UTF8_STRING"));
    EXPECT_EQ(hostRead(XA_STRING), "Gr\xFC\xDF" "e 1?") << "Latin-1, '?' for what it lacks";
    EXPECT_EQ(hostRead(atom("TARGETS")), "TARGETS UTF8_STRING STRING");
    EXPECT_EQ(hostRead(atom("image/png")), "<refused>");
    CString text;
    getClipboardText(text);
    EXPECT_EQ(utf8(text), "Gr\xC3\xBC\xC3\x9F" "e 1\xE2\x82\xAC") << "our own text, without a round trip";

    // Owning the clipboard keeps the connection for the requests to come.
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches + 1);
}

TEST_F(CX11ClipboardTest, TextOfAnotherOwnerIsReadWithinHalfASecond) {
    // We own the clipboard first, so each foreign owner takes it away from us. isOwner then checks
    // that the loss was noticed after sync.
    setClipboardText(CString("ours"));
    const struct {
        const char* what;
        ForeignOwner::Mode mode;
        std::string bytes;
        std::string expected;  // UTF-8
    } cases[] = {
        {"UTF-8", ForeignOwner::kUtf8, "fremd \xC3\xBC\xE2\x82\xAC", "fremd \xC3\xBC\xE2\x82\xAC"},
        {"Latin-1 only", ForeignOwner::kLatin1Only, "caf\xE9", "caf\xC3\xA9"},
        {"an owner that never answers", ForeignOwner::kSilent, "x", ""},
    };
    for (const auto& c : cases) {
        ForeignOwner owner(std::getenv("ONDALIS_TEST_DISPLAY"), c.mode, c.bytes);
        sync();
        EXPECT_FALSE(static_cast<CX11Clipboard*>(platform->getClipboard())->isOwner()) << c.what;
        // The preset text shows that a read replaces it even when the owner never answers.
        CString text("left over");
        getClipboardText(text);
        EXPECT_EQ(utf8(text), c.expected) << c.what;
    }
    // The last owner's window is gone, so CLIPBOARD has no owner. Since we own nothing, the
    // connection is released and the watches return to the baseline.
    CString text("left over");
    getClipboardText(text);
    EXPECT_EQ(utf8(text), "") << "no owner: empty";
    EXPECT_EQ(platform->getConnection(), nullptr) << "nothing of ours left to serve";
    EXPECT_EQ(platform->getUILoop()->watchCount(), baselineWatches);
}

}  // namespace
