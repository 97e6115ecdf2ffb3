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
