#include "UI/Resources/CFontObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CError.h"
#include "ResourceTestSupport.h"

namespace {

class CFontObjectTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        restest::registerResourceCreators();
        // Fonts told apart by their ascent.
        for (int i : {1, 2}) {
            CFont font;
            font.ascent = i;
            resources.add("test/font" + std::to_string(i) + ".fnt", font);
        }
        resources.add("test/v2.fnt", {2, 0, 0, 0});
    }

    restest::TestResources resources;
};

struct Child {
    const char* name;
    bool isStyle;
    const char* file;
};

}  // namespace

// The style children by name; a table of declarations and the fonts they
// give by style index (bold, bold-italic, italic, regular, superscript),
// each as its ascent, 0 for no font, -1 for the font that failed to load
// (it stays in its entry, as far as it was read).
TEST_F(CFontObjectTest, StyleChildren) {
    struct Case {
        std::vector<Child> children;
        const char* error;  // the first line, "" for none
        double ascents[5];
    };
    const Case cases[] = {
        {{{"regular", true, "test/font1.fnt"}, {"bold", true, "test/font2.fnt"}}, "", {2, 0, 0, 1, 0}},
        {{{"italic", true, "test/font1.fnt"},
          {"Regular", true, "test/font1.fnt"},
          {"bold", true, "test/font2.fnt"}},
         "Unknown font style 'Regular'.",
         {0, 0, 1, 0, 0}},
        {{{"whatever", false, "test/font1.fnt"}, {"superscript", true, "test/font1.fnt"}}, "", {0, 0, 0, 0, 1}},
        {{{"regular", true, "test/font1.fnt"}, {"regular", true, "test/font2.fnt"}}, "", {0, 0, 0, 2, 0}},
        {{{"bold-italic", true, "test/font2.fnt"}, {"regular", true, "test/v2.fnt"}},
         "Unknown font version 2 (expected 1).",
         {0, 2, 0, -1, 0}},
        {{{"regular", true, "test/no-such.fnt"}}, "Unable to open file 'test/no-such.fnt'", {0, 0, 0, -1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CObject* object = addOnly(root, "test:res-font", "fonts");
        ASSERT_EQ(takeErrorText(object->init()), "");
        ASSERT_EQ(takeErrorText(object->initAttrs()), "");
        for (const Child& child : c.children) {
            CObject* made = makeChild(object, "core:object", child.name);
            if (child.isStyle) {
                ASSERT_EQ(takeErrorText(made->setAttribute(CString("is-font-style"), CString("true"), true)), "");
            }
            ASSERT_EQ(takeErrorText(made->setAttribute(CString("file"), CString(child.file), true)), "");
        }
        const std::string error = takeErrorText(object->initChilds());
        EXPECT_EQ(error.substr(0, error.find('\n')).substr(0, std::string(c.error).size()), c.error) << error;
        if (*c.error) {
            EXPECT_NE(error.find("UI/Resources/CFontObject.cpp("), std::string::npos) << error;
            EXPECT_NE(error.find(" // fonts"), std::string::npos) << error;
        }
        auto* fonts = static_cast<CFontObject*>(object);
        ASSERT_EQ(fonts->fonts.count(), 5);
        for (int style = 0; style < 5; ++style) {
            SCOPED_TRACE(style);
            const CFont* font = fonts->getFont(style);
            if (c.ascents[style] == 0) {
                EXPECT_EQ(font, nullptr);
            } else {
                ASSERT_NE(font, nullptr);
                EXPECT_EQ(font->ascent, c.ascents[style] < 0 ? 0.0 : c.ascents[style]);
            }
        }
        CObject::destroy(object);
    }
}

// The glyphs are read when a style's font is first asked for: a font whose
// content turns out damaged passes the third pass, logs its error at first
// use and stays in its entry as far as it was read.
TEST_F(CFontObjectTest, DamagedContentLoggedAtFirstUse) {
    resources.add("test/damaged.fnt", {1, 0, 0, 0, 1, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 7});
    CObject* object = addOnly(root, "test:res-font", "fonts");
    ASSERT_EQ(takeErrorText(object->init()), "");
    ASSERT_EQ(takeErrorText(object->initAttrs()), "");
    const std::vector<Child> children = {{"regular", true, "test/damaged.fnt"}, {"bold", true, "test/font2.fnt"}};
    for (const Child& child : children) {
        CObject* made = makeChild(object, "core:object", child.name);
        ASSERT_EQ(takeErrorText(made->setAttribute(CString("is-font-style"), CString("true"), true)), "");
        ASSERT_EQ(takeErrorText(made->setAttribute(CString("file"), CString(child.file), true)), "");
    }
    ASSERT_EQ(takeErrorText(object->initChilds()), "");

    auto* fonts = static_cast<CFontObject*>(object);
    LogCapture log;
    const CFont* regular = fonts->getFont(CFontObject::kRegular);
    ASSERT_NE(regular, nullptr);
    EXPECT_EQ(regular->images.count(), 0);
    EXPECT_TRUE(log.contains(" // fonts")) << (log.lines.empty() ? "" : log.lines[0]);
    log.lines.clear();
    EXPECT_EQ(fonts->getFont(CFontObject::kRegular), regular);
    ASSERT_NE(fonts->getFont(CFontObject::kBold), nullptr);
    EXPECT_EQ(fonts->getFont(CFontObject::kBold)->ascent, 2.0);
    EXPECT_TRUE(log.lines.empty());
    CObject::destroy(object);
}
