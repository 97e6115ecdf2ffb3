#include "Core/CClipboard.h"

#include <cstdint>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Platform/CClipboardBackend.h"

namespace {

enum class TextKind { None, Utf16, Utf8, Plain };

// The decoding of a flavour type; the kinds are tested in the order UTF-16,
// UTF-8, 8-bit.
TextKind textKindOf(const CString& type) {
    if (type.equals(kClipboardUtf16Text)) return TextKind::Utf16;
    if (type.equals(kClipboardUtf8Text) || type.equals("UTF8_STRING")) return TextKind::Utf8;
    if (type.equals(kClipboardPlainText) || type.equals("STRING")) return TextKind::Plain;
    return TextKind::None;
}

// 16-bit units in the machine's byte order (an odd last byte is ignored).
// A high surrogate followed by a low one forms one code point, so that
// characters beyond 0xFFFF survive; a lone surrogate stays as it is.
void decodeUtf16(const std::uint8_t* bytes, std::uint32_t size, CString& text) {
    int units = static_cast<int>(size / 2);
    text.resize(units, false);
    int written = 0;
    for (int i = 0; i < units; ++i) {
        std::uint16_t unit;
        std::memcpy(&unit, bytes + 2 * i, 2);
        char32_t c = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < units) {
            std::uint16_t next;
            std::memcpy(&next, bytes + 2 * (i + 1), 2);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                c = 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(next) - 0xDC00);
                ++i;
            }
        }
        if (c > 255 && !text.isWide()) text.widen(written);
        text.setCharAt(written++, c);
    }
    text.resize(written, true);
}

}  // namespace

void getClipboardText(CString& text) {
    text = "";
    CClipboardBackend* clipboard = getClipboardBackend();
    int items = clipboard->getItemCount();
    for (int item = 0; item < items; ++item) {
        int flavours = clipboard->getFlavourCount(item);
        for (int flavour = 0; flavour < flavours; ++flavour) {
            CString type;
            if (!clipboard->getFlavourType(item, flavour, type)) continue;
            TextKind kind = textKindOf(type);
            if (kind == TextKind::None) continue;
            CByteBuffer data;
            if (!clipboard->copyFlavourData(item, flavour, data)) continue;
            switch (kind) {
                case TextKind::Utf16: decodeUtf16(data.data(), data.size(), text); break;
                case TextKind::Utf8: text.setUtf8Bytes(data.data(), data.size()); break;
                default: text = CString(reinterpret_cast<const char*>(data.data()), int(data.size()));
            }
            return;
        }
    }
}

void setClipboardText(const CString& text) {
    CClipboardBackend* clipboard = getClipboardBackend();
    if (!clipboard->clear()) return;
    CByteBuffer utf8;
    text.toUtf8(utf8);
    std::uint32_t count = utf8.size() > 0 ? utf8.size() - 1 : 0;  // without the NUL
    clipboard->putItemFlavour(0, CString(kClipboardUtf8Text), utf8.data(), count);
}
