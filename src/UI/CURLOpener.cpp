/*
 * Handles "open-url": makeAddress checks and percent-escapes the "url" attribute, openAddress
 * starts "xdg-open" with the result as its one argument through the current process launcher, and
 * the child's end is watched on a run loop so that a failing exit status gets logged. Refused
 * addresses and failed launches are logged under the object's full name and never returned as
 * errors. "url-opened" is run on the sender only after a launch has started, and only when the
 * event's arguments ask for it.
 */
#include "UI/CURLOpener.h"

#include "Core/CByteBuffer.h"
#include "Core/CLog.h"
#include "Core/CStringArray.h"
#include "Platform/CChildReaper.h"
#include "Platform/CProcessLauncher.h"
#include "Platform/CRunLoop.h"

TRV_CLASS_INFO_BEGIN(CURLOpener)
    TRV_BIND_EVENT_ARGS("open-url", onOpenUrl);
TRV_CLASS_INFO_END

namespace {

// Characters an address may hold as they are: the unreserved and reserved
// characters of URIs and "%", without the apostrophe.
bool isAddressChar(char32_t c) {
    // ASCII letters and digits always pass. Any other character passes only when it is listed
    // below, so quotes, "<", ">", "\" and "{" make makeAddress refuse the text.
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9')) return true;
    switch (c) {
        case U'-': case U'.': case U'_': case U'~': case U':': case U'/': case U'?': case U'#': case U'[':
        case U']': case U'@': case U'!': case U'$': case U'&': case U'(': case U')': case U'*': case U'+':
        case U',': case U';': case U'=': case U'%':
            return true;
        default:
            return false;
    }
}

// True when text begins with prefix, 'A' to 'Z' compared as lower case.
bool startsWithNoCase(const CString& text, const char* prefix) {
    int i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.length()) return false;
        char32_t c = text.charAt(i);
        if (c >= U'A' && c <= U'Z') c += U'a' - U'A';
        if (c != char32_t(static_cast<unsigned char>(prefix[i]))) return false;
    }
    return true;
}

// The text for a log line: UTF-8, control characters shown as "?".
const char* printable(const CString& text, CByteBuffer& buffer) {
    CString shown = text;
    for (int i = 0; i < shown.length(); ++i) {
        const char32_t c = shown.charAt(i);
        // C0 controls, DEL and 0x80–0x9F are replaced, so a refused address cannot split the log
        // line.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0)) shown.setCharAt(i, U'?');
    }
    shown.toUtf8(buffer);
    return reinterpret_cast<const char*>(buffer.data());
}

void openerEnded(void*, std::int64_t, int status) {
    // Neither zero nor the launcher's unknown status is logged.
    if (status != 0 && status != CProcessLauncher::kStatusUnknown)
        logFormat(CString::emptyString, "The browser opener 'xdg-open' failed (exit status %d).", status);
}

}  // namespace

const char* CURLOpener::makeAddress(const CString& url, CString& address) {
    address = CString();
    if (url.isEmpty()) return "the address is empty";
    static const char kHex[] = "0123456789ABCDEF";
    for (int i = 0; i < url.length(); ++i) {
        const char32_t c = url.charAt(i);
        // The blank is the only printable ASCII character that gets escaped. Other allowed
        // characters, existing "%XX" escapes included, are copied unchanged and never escaped
        // twice.
        if (c == U' ') {
            address.append("%20");
        } else if (c > 0x7F) {
            // 0x80–0x9F is the C1 control range. Surrogate halves and values above 0x10FFFF have
            // no UTF-8 form.
            if (c < 0xA0) return "it holds a control character";
            if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) return "it holds a character that an address cannot hold";
            // The UTF-8 bytes of the character, each as "%XX".
            std::uint8_t bytes[4];
            int count;
            // Example: U+00E9 is below 0x800, so it takes two bytes: 0xC0 | (0xE9 >> 6) = 0xC3,
            // then 0x80 | (0xE9 & 0x3F) = 0xA9, which gives "%C3%A9".
            if (c < 0x800) {
                bytes[0] = std::uint8_t(0xC0 | (c >> 6));
                count = 2;
            } else if (c < 0x10000) {
                bytes[0] = std::uint8_t(0xE0 | (c >> 12));
                bytes[1] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
                count = 3;
            } else {
                bytes[0] = std::uint8_t(0xF0 | (c >> 18));
                bytes[1] = std::uint8_t(0x80 | ((c >> 12) & 0x3F));
                bytes[2] = std::uint8_t(0x80 | ((c >> 6) & 0x3F));
                count = 4;
            }
            bytes[count - 1] = std::uint8_t(0x80 | (c & 0x3F));
            for (int k = 0; k < count; ++k) {
                const char escape[4] = {'%', kHex[bytes[k] >> 4], kHex[bytes[k] & 15], 0};
                address.append(escape);
            }
        } else if (c < 0x20 || c == 0x7F) {
            return "it holds a control character";
        } else if (!isAddressChar(c)) {
            return "it holds a character that an address cannot hold";
        } else {
            address.appendChar(static_cast<char>(c));
        }
    }
    int hostStart;
    if (startsWithNoCase(address, "http://"))
        hostStart = 7;
    else if (startsWithNoCase(address, "https://"))
        hostStart = 8;
    else
        return "only http and https addresses are opened";
    if (hostStart >= address.length() || address.charAt(hostStart) == U'/' || address.charAt(hostStart) == U'?' ||
        address.charAt(hostStart) == U'#')
        return "it names no host";
    return nullptr;
}

CError* CURLOpener::onOpenUrl(CAttrMap& args) {
    if (!openAddress()) return nullptr;
    const CAttrValue* report = args.findAttr("report-launch");
    const CAttrValue* sender = args.findAttr("sender");
    // Reporting needs a non-zero "report-launch" and a non-empty "sender". A sender name that
    // finds no object is dropped without a log.
    if (!report || report->getInt() == 0 || !sender || sender->getText().isEmpty()) return nullptr;
    CObject* target = findObject(sender->getText());
    if (!target) return nullptr;
    // An error from "url-opened" is logged and destroyed here, so the event still returns null.
    if (CError* error = target->runEvent(CString("url-opened"))) {
        error = TRV_FRAME_CTX(error, getFullName());
        CError::log(error);
        CError::destroy(error);
    }
    return nullptr;
}

bool CURLOpener::openAddress() {
    const CString& url = getAttrStr("url");
    CString address;
    if (const char* problem = makeAddress(url, address)) {
        CByteBuffer text;
        logFormat(getFullName(), "The address '%s' was not opened: %s.", printable(url, text), problem);
        return false;
    }
    CStringArray argv;
    // The address is its own argument entry and no shell reads it, so the "&" and ";" that
    // makeAddress keeps reach "xdg-open" as plain characters.
    argv.addCopy("xdg-open");
    argv.addCopy(address);
    CProcessLauncher* launcher = CProcessLauncher::getCurrent();
    CProcessLauncher::Child child;
    if (CError* error = launcher->start(argv, false, child)) {
        error = TRV_FRAME_CTX(error, getFullName());
        CError::log(error);
        CError::destroy(error);
        return false;
    }
    CRunLoop* loop = CRunLoop::findCurrent();
    if (!loop) loop = CRunLoop::getMain();
    // The call returns true once the child has started. openerEnded later gets the child's exit
    // status and logs a failure.
    CChildReaper::watch(loop, launcher, child.pid, &openerEnded, nullptr, 0);
    return true;
}
