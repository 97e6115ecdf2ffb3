#include "Core/CAttrDoubler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ObjectTestSupport.h"

namespace {

std::vector<std::string> gDoublerCalls;

// A target whose "gain" handler records "<name>:<text>/<kind>"; "fail"
// fails.
class CTestGainTarget : public CObject {
    TRV_OBJECT_CLASS(CTestGainTarget, CObject)
public:
    virtual CError* attrGain(const CAttrValue& v) {
        static const char* const kinds[] = {"bool", "real", "int", "string", "pointer", "empty"};
        gDoublerCalls.push_back(utf8(getName()) + ":" + utf8(v.getText()) + "/" + kinds[v.kind()]);
        if (v.getText().equals("fail")) return TRV_ERROR("@trvstr_CTestGainTarget_attrGain_Fail Gain refused.");
        return nullptr;
    }
};
TRV_CLASS_INFO_BEGIN(CTestGainTarget)
    TRV_BIND_ATTR("gain", attrGain);
TRV_CLASS_INFO_END

const CCreatorTableEntry kAttrDoublerTestCreators[] = {
    creatorRow<CAttrDoubler>("test:attrdoubler-doubler"),
    creatorRow<CTestGainTarget>("test:attrdoubler-target"),
    TRV_CREATOR_END,
};

class CAttrDoublerTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kAttrDoublerTestCreators);
        gDoublerCalls.clear();
        left = makeChild(root, "test:attrdoubler-target", "left");
        right = makeChild(root, "test:attrdoubler-target", "right");
    }
    // A doubler built as the data set builds it: attributes set with their
    // handlers queued, then the three passes.
    CError* build(const char* target, const char* attr, const char* value, CAttrDoubler** out) {
        CObject* object = addOnly(root, "test:attrdoubler-doubler", "doubler");
        *out = static_cast<CAttrDoubler*>(object);
        if (target) {
            EXPECT_EQ(takeErrorText(object->setAttribute(CString("target"), CString(target), false)), "");
        }
        if (attr) {
            EXPECT_EQ(takeErrorText(object->setAttribute(CString("attr"), CString(attr), false)), "");
        }
        if (value) {
            EXPECT_EQ(takeErrorText(object->setAttribute(CString("value"), CString(value), false)), "");
        }
        return runPasses(object);
    }
    CObject* left = nullptr;
    CObject* right = nullptr;
};

// The value from the data set reaches every target once the targets are
// known; later sets pass on at once, in order, as text parsed anew.
TEST_F(CAttrDoublerTest, FansValueOutToTargets) {
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(takeErrorText(build("^.left  ^.right", "gain", "5", &doubler)), "");
    EXPECT_EQ(doubler->getTargets().count(), 2);
    EXPECT_EQ(gDoublerCalls, (std::vector<std::string>{"left:5/int", "right:5/int"}));

    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(doubler->setAttribute(CString("value"), CString("0.5"), true)), "");
    ASSERT_EQ(takeErrorText(doubler->setAttribute(CString("value"), CString(""), true)), "");
    EXPECT_EQ(gDoublerCalls, (std::vector<std::string>{"left:0.5/string", "right:0.5/string", "left:/empty", "right:/empty"}));
    EXPECT_EQ(left->attributes().findAttr("gain")->kind(), CAttrValue::kEmpty);

    // A real set on the doubler travels as its four-decimal text; a queued
    // set waits for the flush.
    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(doubler->setAttrDouble(CString("value"), 0.5, false)), "");
    EXPECT_TRUE(gDoublerCalls.empty());
    ASSERT_EQ(takeErrorText(doubler->flushPendingAttrs()), "");
    EXPECT_EQ(gDoublerCalls, (std::vector<std::string>{"left:0.5000/string", "right:0.5000/string"}));
    EXPECT_EQ(right->getAttrDouble("gain"), 0.5);
}

// Brace references are expanded where the value is set, on the doubler;
// the text passed on is not expanded again in the targets.
TEST_F(CAttrDoublerTest, PassesTextOnUnexpanded) {
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(takeErrorText(root->setAttribute(CString("level"), CString("7"), true)), "");
    ASSERT_EQ(takeErrorText(build("left", "gain", "{level}", &doubler)), "");
    EXPECT_EQ(gDoublerCalls, std::vector<std::string>{"left:7/int"});
    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(doubler->setAttributeRaw(CString("value"), CString("{level}"), true)), "");
    EXPECT_EQ(gDoublerCalls, std::vector<std::string>{"left:{level}/string"});
}

TEST_F(CAttrDoublerTest, ReportsTargetErrors) {
    struct Case {
        const char* target;
        const char* error;  // first line
        int targets;
    };
    const Case cases[] = {
        {nullptr, "No target objects specified.", 0},
        {"   ", "No target objects specified.", 0},
        {"left ^.nothing right", "Target object '^.nothing' not found.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target ? c.target : "(none)");
        CAttrDoubler* doubler = nullptr;
        const std::string text = takeErrorText(build(c.target, "gain", "1", &doubler));
        EXPECT_EQ(text.substr(0, text.find('\n')), c.error);
        EXPECT_NE(text.find(") // doubler"), std::string::npos) << text;
        EXPECT_EQ(doubler->getTargets().count(), c.targets);
        CObject::destroy(doubler);
    }
    EXPECT_TRUE(gDoublerCalls.empty());
}

// A failing target stops the fan-out; a missing "attr" sets nothing.
TEST_F(CAttrDoublerTest, StopsAtFailingTarget) {
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(takeErrorText(build("left right", "gain", nullptr, &doubler)), "");
    const std::string text = takeErrorText(doubler->setAttribute(CString("value"), CString("fail"), true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Gain refused.");
    EXPECT_NE(text.find("CAttrDoubler.cpp"), std::string::npos) << text;
    EXPECT_EQ(gDoublerCalls, std::vector<std::string>{"left:fail/string"});

    CObject::destroy(doubler);
    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(build("left right", nullptr, "3", &doubler)), "");
    ASSERT_EQ(takeErrorText(doubler->setAttribute(CString("value"), CString("4"), true)), "");
    EXPECT_TRUE(gDoublerCalls.empty());
    EXPECT_EQ(left->attributes().findAttr(""), nullptr);
}

// A destroyed target is dropped: later values reach the targets that are
// left. Targets are held by name, so an object created under that name
// later receives them again.
TEST_F(CAttrDoublerTest, DestroyedTargetIsDropped) {
    CAttrDoubler* doubler = nullptr;
    ASSERT_EQ(takeErrorText(build("left ^.right", "gain", "1", &doubler)), "");
    CObject::destroy(left);
    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(doubler->setAttribute(CString("value"), CString("2"), true)), "");
    EXPECT_EQ(gDoublerCalls, std::vector<std::string>{"right:2/int"});

    makeChild(root, "test:attrdoubler-target", "left");
    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(doubler->setAttribute(CString("value"), CString("3"), true)), "");
    EXPECT_EQ(gDoublerCalls, (std::vector<std::string>{"left:3/int", "right:3/int"}));
}

// A doubler whose value comes back to itself, directly or through another
// doubler, is refused with an error instead of recursing; a target reached
// twice without a cycle is no error.
TEST_F(CAttrDoublerTest, RefusesATargetCycle) {
    CAttrDoubler* doubler = nullptr;
    std::string text = takeErrorText(build("^.doubler", "value", "1", &doubler));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Target cycle: 'doubler' was set again while passing its value on.");
    CObject::destroy(doubler);

    // a -> c -> left, then a -> b -> a.
    auto make = [&](const char* name, const char* target, const char* attr) {
        CObject* object = addOnly(root, "test:attrdoubler-doubler", name);
        EXPECT_EQ(takeErrorText(object->setAttribute(CString("target"), CString(target), false)), "");
        EXPECT_EQ(takeErrorText(object->setAttribute(CString("attr"), CString(attr), false)), "");
        return object;
    };
    CObject* a = make("a", "^.c ^.b", "value");
    CObject* b = make("b", "^.a", "value");
    CObject* c = make("c", "left", "gain");
    for (CObject* object : {a, b, c}) ASSERT_EQ(takeErrorText(runPasses(object)), "");
    text = takeErrorText(a->setAttribute(CString("value"), CString("4"), true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Target cycle: 'a' was set again while passing its value on.");
    EXPECT_EQ(gDoublerCalls, std::vector<std::string>{"left:4/int"});

    // d -> c -> left and d -> e -> left: left is reached twice, no cycle.
    CObject* d = make("d", "^.c ^.e", "value");
    CObject* e = make("e", "left", "gain");
    for (CObject* object : {d, e}) ASSERT_EQ(takeErrorText(runPasses(object)), "");
    gDoublerCalls.clear();
    ASSERT_EQ(takeErrorText(d->setAttribute(CString("value"), CString("5"), true)), "");
    EXPECT_EQ(gDoublerCalls, (std::vector<std::string>{"left:5/int", "left:5/int"}));
}

}  // namespace
