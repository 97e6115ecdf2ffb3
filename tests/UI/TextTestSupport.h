#pragma once

// Fixtures of the text tests: a small font and two image sets made in the
// test, stored with the image-set writer and loaded through the resource
// objects, a recording owner for the text wrapper, the in-memory clipboard,
// and a description of laid-out characters.
//
// The font (every style alike, five objects): ascent 8, descent 2, height 9;
// glyphs are solid blocks at 2 pixels per unit, 16 pixels high above the
// baseline, with these advances in units:
//   'a'..'z' 7.6   'A'..'Z' 6   '0'..'9' 5   ' ' 4   '*' 5
//   other printable ASCII 3   tab and line feed 5   164: 9   200: 3
// so the font holds 201 images; 165..199 and everything above 200 have none.
//
// Image set "set" (2 pixels per unit unless noted): image 0 4 x 4 units;
// range "range" 3..5 with images 3 and 4 of 6 x 6 units; range "tall" image 6
// of 4 x 10.4 units (20 x 52 pixels at 5 per unit); range "wide" image 7 of
// 12.5 x 2 units. Set "is.button": image 0 1 x 1 unit, range "HR" image 1 of
// 100 x 2 units.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

#include "Core/CString.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Platform/CClipboardBackend.h"
#include "Resources/ResourceTestSupport.h"
#include "UI/CTextWrapper.h"
#include "UI/CTextWrapperOwner.h"
#include "UI/Resources/CFontObject.h"
#include "UI/Resources/CImageSetObject.h"

namespace texttest {

// An image of one solid 1-channel layer: width x height pixels at scale
// pixels per unit, its top originY pixels from the reference point, with an
// advance in pixels.
inline CImage* solidImage(int width, int height, int originY, double scale, double advancePixels) {
    auto* image = new CImage;
    CImageLayer* layer = image->layers.addNew();
    const std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height), 255);
    layer->initFromPixels(0, width, height, 0, originY, 0, 0, 0, 1, -1, pixels.data(), 8, scale, advancePixels);
    layer->pixelBuffer.assign(pixels.data(), std::uint32_t(pixels.size()));
    return image;
}

// A glyph of the fixture font with an advance in units.
inline CImage* glyph(double advance) {
    return solidImage(int(advance * 2.0 + 0.5), 16, -16, 2.0, advance * 2.0);
}

inline void buildFont(CFont& font) {
    font.ascent = 8.0;
    font.descent = 2.0;
    font.fontHeight = 9.0;
    for (int c = 33; c < 127; ++c) font.setImage(c, glyph(3.0));
    for (int c = 'a'; c <= 'z'; ++c) font.setImage(c, glyph(7.6));
    for (int c = 'A'; c <= 'Z'; ++c) font.setImage(c, glyph(6.0));
    for (int c = '0'; c <= '9'; ++c) font.setImage(c, glyph(5.0));
    font.setImage(' ', glyph(4.0));
    font.setImage('*', glyph(5.0));
    font.setImage('\t', glyph(5.0));
    font.setImage('\n', glyph(5.0));
    font.setImage(164, glyph(9.0));
    font.setImage(200, glyph(3.0));
}

// Records what the wrapper asks of its view.
class RecordingOwner : public CTextWrapperOwner {
public:
    double getTextUIScale() const override { return scale; }
    void refreshTextHighlights() override { calls.push_back("refresh"); }
    void invalidateTextRect(double x, double y, double width, double height) override {
        calls.push_back("rect");
        rects.push_back({x, y, width, height});
    }
    void invalidateTextView() override { calls.push_back("view"); }
    void queueTextGeometryUpdate() override { calls.push_back("geometry"); }

    double scale = 1.0;
    std::vector<std::string> calls;
    std::vector<std::array<double, 4>> rects;
};

// The shared object holds "text-fonts" (the five styles of the fixture font),
// "set" and "is.button"; the wrapper uses the font and its owner records;
// the clipboard is one of the test's own.
class TextFixture : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        restest::registerResourceCreators();
        setClipboardBackend(&clipboard);

        CFont font;
        buildFont(font);
        for (const char* style : kStyles) resources.add(std::string("test/text-") + style + ".fnt", font);

        CImageSet set;
        set.ranges[CString("range")] = CImageRange{3, 5};
        set.ranges[CString("tall")] = CImageRange{6, 6};
        set.ranges[CString("wide")] = CImageRange{7, 7};
        set.setImage(0, solidImage(8, 8, 0, 2.0, 0.0));
        set.setImage(3, solidImage(12, 12, 0, 2.0, 0.0));
        set.setImage(4, solidImage(12, 12, 0, 2.0, 0.0));
        set.setImage(6, solidImage(20, 52, 0, 5.0, 0.0));
        set.setImage(7, solidImage(25, 4, 0, 2.0, 0.0));
        resources.add("test/set.is", set);
        CImageSet button;
        button.ranges[CString("HR")] = CImageRange{1, 1};
        button.setImage(0, solidImage(2, 2, 0, 2.0, 0.0));
        button.setImage(1, solidImage(200, 4, 0, 2.0, 0.0));
        resources.add("test/button.is", button);

        fonts = static_cast<CFontObject*>(addOnly(shared, "test:res-font", "text-fonts"));
        ASSERT_EQ(takeErrorText(fonts->init()), "");
        ASSERT_EQ(takeErrorText(fonts->initAttrs()), "");
        for (const char* style : kStyles) {
            CObject* child = makeChild(fonts, "core:object", style);
            ASSERT_EQ(takeErrorText(child->setAttribute(CString("is-font-style"), CString("true"), true)), "");
            const std::string file = std::string("test/text-") + style + ".fnt";
            ASSERT_EQ(takeErrorText(child->setAttribute(CString("file"), CString(file.c_str()), true)), "");
        }
        ASSERT_EQ(takeErrorText(fonts->initChilds()), "");
        setObject(shared, "set", "test/set.is");
        setObject(makeChild(shared, "core:object", "is"), "button", "test/button.is");
        ASSERT_NE(CImageSetObject::findImage(CString("is.button"), CString("HR"), false), nullptr);

        for (int style = 0; style < CFontObject::kStyleCount; ++style) {
            const CFont* styleFont = fonts->getFont(style);
            ASSERT_NE(styleFont, nullptr);
            for (int code = 0; code < styleFont->images.count(); ++code)
                if (styleFont->images.at(code)) glyphs[styleFont->images.at(code)] = {style, code};
        }
        const char* setPaths[] = {"set", "is.button"};
        for (const char* path : setPaths) {
            const auto* object = dynamic_cast<CImageSetObject*>(shared->findObject(CString(path)));
            ASSERT_NE(object, nullptr);
            const CImageSet& images = *object->getImageSet();
            for (int id = 0; id < images.images.count(); ++id)
                if (images.images.at(id)) setImages[images.images.at(id)] = std::string(path) + "." + std::to_string(id);
        }

        wrapper = new CTextWrapper(&owner);
        ASSERT_EQ(takeErrorText(wrapper->setFontObject(fonts)), "");
    }

    void TearDown() override {
        delete wrapper;
        setClipboardBackend(nullptr);
        ObjectTestFixture::TearDown();
    }

    void setObject(CObject* parent, const char* name, const char* file) {
        CObject* object = addOnly(parent, "test:res-imageset", name);
        ASSERT_EQ(takeErrorText(object->setAttribute(CString("file"), CString(file), false)), "");
        ASSERT_EQ(takeErrorText(runPasses(object)), "");
    }

    // The laid-out characters of a paragraph, its lines joined by "|". A
    // regular glyph of colour 0 is its character; anything else a token in
    // angle brackets: the character (or its code above 126) with ":B",
    // ":I", ":BI" or ":S" for bold, italic, bold-italic and superscript,
    // and ":c1" or ":c2" for a colour; an inline image as "img" and its set
    // path and id, with " #n" for its colour-name index.
    std::string describe(int paragraph) {
        wrapper->ensureLayout();
        static const char* const kStyleCodes[] = {":B", ":BI", ":I", "", ":S"};
        std::string out;
        const CTextParagraph& p = wrapper->getParagraph(paragraph);
        for (int j = 0; j < p.lines.count(); ++j) {
            if (j > 0) out += "|";
            for (const CTextChar& ch : p.lines.at(j)->chars) {
                std::string token;
                bool plain = ch.color == 0;
                if (ch.isGlyph) {
                    const auto found = glyphs.find(ch.image);
                    if (found == glyphs.end()) {
                        token = "?";
                        plain = false;
                    } else {
                        const int code = found->second.second;
                        token = code >= 32 && code < 127 ? std::string(1, char(code)) : std::to_string(code);
                        token += kStyleCodes[found->second.first];
                        plain = plain && found->second.first == CFontObject::kRegular && code < 127;
                    }
                } else {
                    const auto found = setImages.find(ch.image);
                    token = "img " + (found == setImages.end() ? std::string("?") : found->second);
                    if (ch.colorNameIndex >= 0) token += " #" + std::to_string(ch.colorNameIndex);
                    plain = false;
                }
                if (ch.color) token += ":c" + std::to_string(ch.color);
                out += plain ? token : "<" + token + ">";
            }
        }
        return out;
    }

    // Paragraphs replaced by these texts.
    void setTexts(const std::vector<std::string>& texts) {
        wrapper->clearParagraphs();
        for (const std::string& text : texts) wrapper->addParagraph(CString::fromUtf8(text.c_str()));
    }

    std::vector<std::string> displayTexts() {
        std::vector<std::string> out;
        for (int i = 0; i < wrapper->getParagraphCount(); ++i) out.push_back(utf8(wrapper->getParagraph(i).displayText));
        return out;
    }

    static constexpr const char* kStyles[] = {"bold", "bold-italic", "italic", "regular", "superscript"};

    restest::TestResources resources;
    CMemoryClipboard clipboard;
    CFontObject* fonts = nullptr;
    RecordingOwner owner;
    CTextWrapper* wrapper = nullptr;
    std::map<const CImage*, std::pair<int, int>> glyphs;  // style, code
    std::map<const CImage*, std::string> setImages;       // "set.3"
};

}  // namespace texttest
