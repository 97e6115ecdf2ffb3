// Schemes: attribute references "{*scheme attr}", following later changes,
// links on both sides and processSchemeAttribute.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CObject.h"
#include "ObjectTestSupport.h"

namespace {

// Handler runs of "rate" and "x", in order.
std::vector<std::string> gSchemeSteps;

class CSchemeUser : public CObject {
    TRV_OBJECT_CLASS(CSchemeUser, CObject)
public:
    virtual CError* attrRate(const CAttrValue& value) { return record("rate", value); }
    virtual CError* attrX(const CAttrValue& value) { return record("x", value); }

private:
    CError* record(const char* attr, const CAttrValue& value) {
        gSchemeSteps.push_back(utf8(getName()) + "." + attr + "=" + utf8(value.getText()));
        if (value.getText().equals("fail")) return TRV_ERROR("@trvstr_CSchemeUser_attr_Fail User failed.");
        return nullptr;
    }
};
TRV_CLASS_INFO_BEGIN(CSchemeUser)
    TRV_BIND_ATTR("rate", attrRate);
    TRV_BIND_ATTR("x", attrX);
TRV_CLASS_INFO_END

const CCreatorTableEntry kObjectSchemesTestCreators[] = {
    creatorRow<CSchemeUser>("test:scheme-user"),
    TRV_CREATOR_END,
};

class CObjectSchemesTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kObjectSchemesTestCreators);
        gSchemeSteps.clear();
        ui = makeChild(root, "test:scheme-user", "ui");
        style = makeChild(ui, "test:scheme-user", "style");
        panel = makeChild(ui, "test:scheme-user", "panel");
        knob = makeChild(panel, "test:scheme-user", "knob");
    }
    void set(CObject* o, const char* name, const char* text) {
        ASSERT_EQ(takeErrorText(o->setAttribute(CString(name), CString(text), true)), "");
    }
    static std::string attr(CObject* o, const char* name) { return utf8(o->getAttrStr(name)); }

    CObject* ui = nullptr;     // ui
    CObject* style = nullptr;  // ui.style
    CObject* panel = nullptr;  // ui.panel
    CObject* knob = nullptr;   // ui.panel.knob
};

TEST_F(CObjectSchemesTest, ReferenceToTheParentFollowsItsChanges) {
    set(panel, "fps", "30");
    set(knob, "rate", "{*/^ fps}");
    EXPECT_EQ(knob->attributes().findAttr("rate")->getInt(), 30);

    gSchemeSteps.clear();
    set(panel, "fps", "60");
    // Set again under the referencing name, at once.
    EXPECT_EQ(attr(knob, "rate"), "60");
    EXPECT_EQ(gSchemeSteps, std::vector<std::string>{"knob.rate=60"});
    // Other attributes of the scheme do not reach the user.
    set(panel, "other", "1");
    EXPECT_EQ(knob->attributes().findAttr("other"), nullptr);
}

TEST_F(CObjectSchemesTest, LookupByPathAndByBaseName) {
    set(style, "color", "red");
    set(style, "shade", "dark");
    // A path from the tree's root, and a base name found at an ancestor.
    set(knob, "a", "{*/ui.style shade}");
    set(knob, "b", "{*style color}");
    EXPECT_EQ(attr(knob, "a"), "dark");
    EXPECT_EQ(attr(knob, "b"), "red");
    set(style, "color", "blue");
    set(style, "shade", "light");
    EXPECT_EQ(attr(knob, "a"), "light");
    EXPECT_EQ(attr(knob, "b"), "blue");

    // The lowest index under a base name wins.
    CObject* second = makeChild(ui, "test:scheme-user", "style#4");
    set(second, "color", "green");
    set(knob, "c", "{*style color}");
    EXPECT_EQ(attr(knob, "c"), "blue");
}

TEST_F(CObjectSchemesTest, MissingAttributeLinksForLaterValues) {
    set(knob, "x", "{*/ui.style x}");
    EXPECT_EQ(knob->attributes().findAttr("x")->kind(), CAttrValue::kEmpty);
    gSchemeSteps.clear();
    set(style, "x", "7");
    EXPECT_EQ(attr(knob, "x"), "7");
    EXPECT_EQ(gSchemeSteps, (std::vector<std::string>{"style.x=7", "knob.x=7"}));
}

TEST_F(CObjectSchemesTest, ReferencesThatMakeNoLink) {
    set(panel, "fps", "30");
    set(panel, "scheme", "s");
    set(knob, "fps", "5");
    struct Case {
        const char* reference;
        const char* expected;
    };
    const Case cases[] = {
        {"{*/^}", ""},              // one word
        {"{*/. fps}", ""},          // the object itself
        {"{*/missing fps}", ""},    // no such object
        {"{*nobody fps}", ""},      // no such base name
        {"{*panel#0 fps}", ""},     // not a base name
    };
    int i = 0;
    for (const Case& c : cases) {
        const std::string name = "r" + std::to_string(i++);
        set(knob, name.c_str(), c.reference);
        EXPECT_EQ(attr(knob, name.c_str()), c.expected) << c.reference;
    }
    // "scheme" is never taken, but the link is made.
    set(knob, "s", "{*/^ scheme}");
    EXPECT_EQ(attr(knob, "s"), "");
    set(panel, "fps", "31");
    for (int k = 0; k < i; ++k) EXPECT_EQ(attr(knob, ("r" + std::to_string(k)).c_str()), "") << k;
}

TEST_F(CObjectSchemesTest, ReadOnlySchemeMakesNoLink) {
    unregisterShared();
    CObject* frozen = makeChild(root, "test:scheme-user", "frozen");
    CObject::setSharedObject(shared);
    ASSERT_TRUE(frozen->isReadOnly());
    frozen->attributes().getOrCreate("v")->value.setFromText(CString("9"));
    set(knob, "v", "{*/frozen v}");
    EXPECT_EQ(attr(knob, "v"), "");
    const std::string text = takeErrorText(knob->processSchemeAttribute(CString("/frozen v"), true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Attaching to read-only scheme '/frozen' is an error.");
}

// Destroying either side removes the link from the other; the sanitizers
// report any use of the destroyed side.
TEST_F(CObjectSchemesTest, DestroyingEitherSideRemovesTheLink) {
    set(knob, "rate", "{*/ui.style fps}");
    set(panel, "rate", "{*/ui.style fps}");
    CObject::destroy(knob);
    set(style, "fps", "50");
    EXPECT_EQ(attr(panel, "rate"), "50");

    CObject* user = makeChild(panel, "test:scheme-user", "user");
    set(user, "rate", "{*/ui.style fps}");
    CObject::destroy(style);
    CObject::destroy(user);
    set(panel, "rate", "1");
    EXPECT_EQ(attr(panel, "rate"), "1");
}

TEST_F(CObjectSchemesTest, ChangesPassAlongChainsAndCyclesEnd) {
    // knob follows panel, panel follows style.
    set(panel, "x", "{*/ui.style x}");
    set(knob, "x", "{*/^ x}");
    set(style, "x", "1");
    EXPECT_EQ(attr(knob, "x"), "1");

    // A cycle: style follows knob as well. A change goes round once.
    set(style, "x", "{*/ui.panel.knob x}");
    gSchemeSteps.clear();
    set(knob, "x", "2");
    EXPECT_EQ(attr(style, "x"), "2");
    EXPECT_EQ(attr(panel, "x"), "2");
    EXPECT_EQ(attr(knob, "x"), "2");
    EXPECT_EQ(gSchemeSteps, (std::vector<std::string>{"knob.x=2", "style.x=2", "panel.x=2", "knob.x=2"}));

    // Two objects following each other.
    CObject* a = makeChild(ui, "test:scheme-user", "a");
    CObject* b = makeChild(ui, "test:scheme-user", "b");
    set(a, "rate", "{*/ui.b rate}");
    set(b, "rate", "{*/ui.a rate}");
    set(a, "rate", "5");
    EXPECT_EQ(attr(b, "rate"), "5");
    EXPECT_EQ(attr(a, "rate"), "5");
}

TEST_F(CObjectSchemesTest, FailingUserStopsTheNotification) {
    set(knob, "x", "{*/ui.style v}");
    const std::string text = takeErrorText(style->setAttribute(CString("v"), CString("fail"), true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "User failed.");
    EXPECT_NE(text.find("// ui.panel.knob"), std::string::npos) << text;
    EXPECT_NE(text.find("// ui.style"), std::string::npos) << text;
}

TEST_F(CObjectSchemesTest, ProcessSchemeAttributeCopiesAndFollows) {
    set(style, "x", "1");
    set(style, "rate", "2");
    set(style, "w", "3");

    // Named attributes and pairs source=target.
    ASSERT_EQ(takeErrorText(knob->processSchemeAttribute(CString("/ui.style  x rate=speed"), true)), "");
    EXPECT_EQ(attr(knob, "x"), "1");
    EXPECT_EQ(attr(knob, "speed"), "2");
    EXPECT_EQ(knob->attributes().findAttr("w"), nullptr);
    set(style, "rate", "20");
    EXPECT_EQ(attr(knob, "speed"), "20");
    EXPECT_EQ(knob->attributes().findAttr("rate"), nullptr);

    // The scheme alone: every attribute under its own name, the full name
    // excepted; later changes of any attribute follow.
    ASSERT_EQ(takeErrorText(panel->processSchemeAttribute(CString("style"), false)), "");
    EXPECT_EQ(attr(panel, "w"), "3");
    EXPECT_EQ(attr(panel, "rate"), "20");
    EXPECT_EQ(utf8(panel->getFullName()), "ui.panel");
    set(style, "new", "n");
    EXPECT_EQ(attr(panel, "new"), "n");

    // Errors and no-ops.
    EXPECT_EQ(takeErrorText(knob->processSchemeAttribute(CString("  "), true)), "");
    EXPECT_EQ(takeErrorText(knob->processSchemeAttribute(CString("/nothing x"), true)), "");
    const std::string text = takeErrorText(knob->processSchemeAttribute(CString("/. x"), true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Circular scheme '/.' reference.");
    EXPECT_NE(text.find("// ui.panel.knob"), std::string::npos) << text;
}

}  // namespace
