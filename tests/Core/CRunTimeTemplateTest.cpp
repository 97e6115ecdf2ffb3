/*
 * Tests creating child objects through run-time templates. A template found for the requested tag
 * on the parent's ancestors or in the shared object decides the new object's class, attributes and
 * stored children. Without one, the class registry makes the object. The widget classes log each
 * init pass and attribute handler to gTemplateSteps, so tests can check the order. The fixture
 * registers the test creators and the compiled test data sets, then builds holders and place under
 * the root. loadTemplates loads TestTemplates.xml into a chosen object and clears the log.
 */
#include "Core/CRunTimeTemplate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Core/CCompiledDataSet.h"
#include "DataSetTestSupport.h"
#include "ObjectTestSupport.h"

namespace {

// Passes and handler runs of the widgets, in order.
std::vector<std::string> gTemplateSteps;

// Logs each of the three init passes and the handler of attribute "a". If "a" equals fail-third,
// the third pass fails; the failing-pass test relies on this.
class CTplWidget : public CObject {
    TRV_OBJECT_CLASS(CTplWidget, CObject)
public:
    CError* init() override {
        gTemplateSteps.push_back("init " + utf8(getName()));
        return CObject::init();
    }
    CError* initAttrs() override {
        gTemplateSteps.push_back("initAttrs " + utf8(getName()));
        return CObject::initAttrs();
    }
    CError* initChilds() override {
        gTemplateSteps.push_back("initChilds " + utf8(getName()));
        // This reads the stored "a" during the third pass, after the preset, template and
        // attribute values have been merged.
        if (getAttrStr("a").equals("fail-third"))
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CTplWidget_initChilds_Fail Third pass failed.");
        return CObject::initChilds();
    }
    virtual CError* attrA(const CAttrValue& value) {
        gTemplateSteps.push_back("a=" + utf8(value.getText()) + " " + utf8(getName()));
        return nullptr;
    }
};
TRV_CLASS_INFO_BEGIN(CTplWidget)
    TRV_BIND_ATTR("a", attrA);
TRV_CLASS_INFO_END

class CTplGadget : public CObject {
    TRV_OBJECT_CLASS(CTplGadget, CObject)
};
// Gadget and param-data add no members. They let a template make a class whose tag differs from
// the requested one.
TRV_CLASS_INFO_BEGIN(CTplGadget)
TRV_CLASS_INFO_END

class CTplParamData : public CObject {
    TRV_OBJECT_CLASS(CTplParamData, CObject)
};
TRV_CLASS_INFO_BEGIN(CTplParamData)
TRV_CLASS_INFO_END

const CCreatorTableEntry kRunTimeTemplateTestCreators[] = {
    creatorRow<CTplWidget>("test:tpl-widget"),
    creatorRow<CTplGadget>("test:tpl-gadget"),
    creatorRow<CTplParamData>("test:tpl-param-data"),
    {"test:tpl-plain", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

class CRunTimeTemplateTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kRunTimeTemplateTestCreators);
        datasettest::registerTestResources();
        gTemplateSteps.clear();
        holders = makeChild(root, "test:tpl-plain", "holders");
        place = makeChild(holders, "test:tpl-plain", "place");
    }

    void loadTemplates(CObject* into) {
        // Loading must give no error text. The log is cleared so only the test's own creations are
        // recorded.
        ASSERT_EQ(takeErrorText(into->loadXMLData(CString("TestTemplates.xml"), false)), "");
        gTemplateSteps.clear();
    }

    CObject* holders = nullptr;  // where the templates are loaded
    CObject* place = nullptr;    // a child of it, where children are created
};

TEST_F(CRunTimeTemplateTest, TemplateWinsOverTheRegistryAndIsFoundUpTheTree) {
    // Before any template exists the registry makes the class.
    CObject* made = nullptr;
    // The createChild arguments are the out pointer, tag, name, whether a template is required,
    // the preset map and the attribute map.
    ASSERT_EQ(takeErrorText(place->createChild(&made, CString("test:tpl-widget"), CString("w"), false, nullptr, nullptr)),
              "");
    EXPECT_NE(dynamic_cast<CTplWidget*>(made), nullptr);
    EXPECT_EQ(made->getTemplateSource(), nullptr);

    loadTemplates(holders);
    ASSERT_EQ(takeErrorText(place->createChild(&made, CString("test:tpl-widget"), CString("w"), false, nullptr, nullptr)),
              "");
    // With the templates loaded into holders, the same tag now gives the template's class and tag.
    ASSERT_NE(dynamic_cast<CTplGadget*>(made), nullptr);
    EXPECT_EQ(utf8(made->getTag()), "test:tpl-gadget");
    EXPECT_EQ(made->getTemplateSource(), holders->findChild("test:tpl-widget"));
    EXPECT_EQ(utf8(made->getAttrStr("kind")), "from-template");
    // w is already taken by the first child, so this one is named w#1.
    EXPECT_EQ(utf8(made->getFullName()), "holders.place.w#1");
    // A successful creation ends in kStateInitChilds; in the failing-pass test the object stays at
    // kStateInitAttrs.
    EXPECT_EQ(made->getState(), CObject::kStateInitChilds);
}

TEST_F(CRunTimeTemplateTest, RequiredTemplateFromTheSharedObject) {
    loadTemplates(shared);
    // A null start searches only the shared object. Starting from place also reaches the shared
    // object.
    EXPECT_TRUE(CObject::hasRunTimeTemplate(nullptr, CString("test:tpl-param")));
    EXPECT_TRUE(CObject::hasRunTimeTemplate(place, CString("test:tpl-param")));

    CTplParamData* data = nullptr;
    ASSERT_EQ(takeErrorText(place->createChild(&data, CString("test:tpl-param"), CString("p"), true, nullptr, nullptr)),
              "");
    ASSERT_NE(data, nullptr);
    // The template name and the class tag differ.
    EXPECT_EQ(utf8(data->getTag()), "test:tpl-param-data");
    EXPECT_EQ(data->getParent(), place);
}

TEST_F(CRunTimeTemplateTest, MissingRequiredTemplateCreatesNothing) {
    loadTemplates(holders);
    // The out pointer starts non-null, so the check below proves that a failure writes null.
    CObject* made = reinterpret_cast<CObject*>(0x1);
    const std::string text =
        takeErrorText(place->createChild(&made, CString("test:tpl-none"), CString("x"), true, nullptr, nullptr));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Run-time template 'test:tpl-none' does not exist.");
    // The error includes a frame naming the object where creation was attempted.
    EXPECT_NE(text.find("// holders.place"), std::string::npos) << text;
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(place->getChildCount(), 0);
    // test:tpl-box lives in holders, so a search from null, which looks only in the shared object,
    // misses it.
    EXPECT_FALSE(CObject::hasRunTimeTemplate(nullptr, CString("test:tpl-box")));  // not in the shared object
}

// Attributes from the caller's map, the template and the preset map: the
// preset wins, then the template; each handler runs once in the second pass.
TEST_F(CRunTimeTemplateTest, PresetBeatsTemplateBeatsAttributes) {
    loadTemplates(holders);
    struct Case {
        const char* preset;  // value of "a" in the preset map, or null
        const char* attrs;   // value of "a" in the attribute map, or null
        const char* expected;
    };
    // Each row gives the preset value, the attribute-map value and the winner. A preset always
    // wins. Without a preset, the template's 2 beats the map's 3. The map's extra still arrives in
    // every case.
    const Case cases[] = {
        {"1", "3", "1"},
        {nullptr, "3", "2"},
        {"1", nullptr, "1"},
        {nullptr, nullptr, "2"},
    };
    int n = 0;
    for (const Case& c : cases) {
        CAttrMap preset, attrs;
        if (c.preset) preset.getOrCreate("a")->value.setFromText(CString(c.preset));
        if (c.attrs) attrs.getOrCreate("a")->value.setFromText(CString(c.attrs));
        attrs.getOrCreate("extra")->value.setFromText(CString("x"));
        gTemplateSteps.clear();
        const std::string name = "box" + std::to_string(n++);
        CTplWidget* box = nullptr;
        ASSERT_EQ(takeErrorText(place->createChild(&box, CString("test:tpl-box"), CString(name.c_str()), true,
                                                   c.preset ? &preset : nullptr, &attrs)),
                  "");
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(utf8(box->getAttrStr("a")), c.expected);
        EXPECT_EQ(utf8(box->getAttrStr("b")), "template");
        EXPECT_EQ(utf8(box->getAttrStr("extra")), "x");
        // The object keeps no pointer to the preset map after creation.
        EXPECT_EQ(box->getPresetAttrs(), nullptr);
        // The handler of "a" ran once, with the final value, after the first
        // pass; the stored children follow in the second pass.
        const std::vector<std::string> expected = {
            "init " + name,
            "initAttrs " + name,
            std::string("a=") + c.expected + " " + name,
            "init part",
            "initAttrs part",
            "a=5 part",
            "initChilds part",
            "initChilds " + name,
        };
        EXPECT_EQ(gTemplateSteps, expected) << c.expected;
    }
}

TEST_F(CRunTimeTemplateTest, TemplateChildrenAndNestedTemplates) {
    loadTemplates(holders);
    CTplWidget* box = nullptr;
    ASSERT_EQ(takeErrorText(place->createChild(&box, CString("test:tpl-box"), CString("box"), true, nullptr, nullptr)),
              "");
    CObject* part = box->findChild("part");
    ASSERT_NE(part, nullptr);
    // The stored child part is fully built, and its "a" of 5 comes from the template.
    EXPECT_EQ(part->getState(), CObject::kStateBuilt);
    EXPECT_EQ(part->getAttrInt("a"), 5);
    // The nested holder lives in the new object and uses the same data set.
    CObject* inner = box->findChild("test:tpl-inner");
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(inner->getTemplateRecord(), nullptr);
    // inner is a template holder created inside box. Its record points in place into the data set
    // of the box template.
    EXPECT_TRUE(inner->getTemplateRecord()->isInPlace());
    EXPECT_EQ(inner->getTemplateRecord()->getDataSet(), holders->findChild("test:tpl-box")->getTemplateRecord()->getDataSet());
    // A template held inside box is not visible from place, which lies outside box.
    EXPECT_FALSE(CObject::hasRunTimeTemplate(place, CString("test:tpl-inner")));

    CTplWidget* made = nullptr;
    ASSERT_EQ(takeErrorText(part->createChild(&made, CString("test:tpl-inner"), CString("i"), true, nullptr, nullptr)),
              "");
    // The search from part goes up to box and finds test:tpl-inner there, which sets "a" to 6.
    EXPECT_EQ(made->getAttrInt("a"), 6);

    // Destroying the holders drops their uses; the tree stays usable.
    const std::uint32_t uses = inner->getTemplateRecord()->getDataSet()->getUseCount();
    CObject::destroy(inner);
    EXPECT_EQ(holders->findChild("test:tpl-box")->getTemplateRecord()->getDataSet()->getUseCount(), uses - 1);
    EXPECT_FALSE(CObject::hasRunTimeTemplate(part, CString("test:tpl-inner")));
}

TEST_F(CRunTimeTemplateTest, WrongClassIsDestroyed) {
    loadTemplates(holders);
    // The out pointer is typed CTplWidget, so createChild checks the class of whatever the
    // template makes.
    CTplWidget* widget = reinterpret_cast<CTplWidget*>(0x1);
    const std::string text =
        takeErrorText(place->createChild(&widget, CString("test:tpl-param"), CString("p"), true, nullptr, nullptr));
    // test:tpl-param makes a CTplParamData, not a CTplWidget, so the new object is destroyed and
    // is not left under place.
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "Object of invalid class created (child tag 'test:tpl-param', child name 'p').");
    EXPECT_NE(text.find("// holders.place"), std::string::npos) << text;
    EXPECT_EQ(widget, nullptr);
    EXPECT_EQ(place->getChildCount(), 0);
    EXPECT_EQ(place->findChild("p"), nullptr);

    // An unknown tag gives a plain object: accepted only as a CObject.
    LogCapture log;
    // A plain CObject cannot be handed back as a CTplWidget, so this fails and adds no child,
    // while asking for a CObject succeeds.
    ASSERT_NE(takeErrorText(place->createChild(&widget, CString("test:tpl-unknown"), CString("u"), false, nullptr,
                                               nullptr)),
              "");
    EXPECT_EQ(place->getChildCount(), 0);
    CObject* plain = nullptr;
    ASSERT_EQ(takeErrorText(place->createChild(&plain, CString("test:tpl-unknown"), CString("u"), false, nullptr,
                                               nullptr)),
              "");
    EXPECT_EQ(utf8(plain->getTag()), "test:tpl-unknown");
    EXPECT_EQ(place->getChildCount(), 1);
}

TEST_F(CRunTimeTemplateTest, FailingPassLeavesTheChildInTheTree) {
    loadTemplates(holders);
    CTplWidget* made = nullptr;
    const std::string text =
        takeErrorText(place->createChild(&made, CString("test:tpl-failing"), CString("f"), true, nullptr, nullptr));
    // The first line is the widget's message text without its leading @ key.
    EXPECT_EQ(text.substr(0, text.find('\n')), "Third pass failed.");
    EXPECT_NE(text.find("// holders.place"), std::string::npos) << text;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(place->findChild("f"), made);
    // Unlike a wrong class, a failing pass keeps the child in the tree, left at the state of the
    // last pass that completed.
    EXPECT_EQ(made->getState(), CObject::kStateInitAttrs);
}

TEST_F(CRunTimeTemplateTest, ReadOnlyParentRefusesTheChild) {
    // After unregisterShared, a new child of root is read-only, as the assertion below requires.
    unregisterShared();
    CObject* frozen = makeChild(root, "test:tpl-plain", "frozen");
    ASSERT_TRUE(frozen->isReadOnly());
    CObject* made = reinterpret_cast<CObject*>(0x1);
    const std::string text =
        takeErrorText(frozen->createChild(&made, CString("test:tpl-widget"), CString("w"), false, nullptr, nullptr));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Error adding child to read-only object.");
    // The message's frame and the frame of createChild.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    EXPECT_EQ(made, nullptr);
}

TEST_F(CRunTimeTemplateTest, SameNameTwiceInstantiatesTheFirst) {
    // TestDataSet.xml declares "item" twice in one object.
    LogCapture log;
    ASSERT_EQ(takeErrorText(holders->loadXMLData(CString("TestDataSet.xml"), false)), "");
    CObject* top = holders->findChild("top");
    ASSERT_NE(top, nullptr);
    CObject* first = nullptr;
    CObject* second = nullptr;
    ASSERT_EQ(takeErrorText(top->createChild(&first, CString("item"), CString("x"), true, nullptr, nullptr)), "");
    // The second declaration of item is reached as item#1, while plain item gives the first one.
    ASSERT_EQ(takeErrorText(top->createChild(&second, CString("item#1"), CString("y"), true, nullptr, nullptr)), "");
    EXPECT_EQ(utf8(first->getAttrStr("kind")), "item");
    EXPECT_EQ(utf8(second->getAttrStr("kind")), "second item");
}

}  // namespace
