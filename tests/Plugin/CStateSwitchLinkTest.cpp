// The state switch on an editor linked to the shipped instance: the
// condition language as parsed, conditions judged against bridge values,
// and the states applied to objects and templates as the wet low-pass slope
// and bypass change (tests/data/Plugin/StateSwitchTest.xml). Expected forms,
// matches and messages follow the condition rules; values reach the bridges
// as the audio side's blocks.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamValueBlock.h"
#include "Plugin/BindingLinkSupport.h"
#include "UI/CStateSwitch.h"

using uiparamlink::Attrs;
using wrappertest::errorLines;
using wrappertest::toStd;
using wrappertest::numbersOf;
using wrappertest::writeNumbers;

namespace {

// "test:state-look": an object that state tags rebuild; each one made
// records "<name>:<look>".
class TestStateLook : public CObject {
    TRV_OBJECT_CLASS(TestStateLook, CObject)
public:
    CError* init() override {
        TRV_CHECK(CObject::init());
        sMade.push_back(toStd(getName()) + ":" + toStd(getAttrStr("look")));
        return nullptr;
    }
    static std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(sMade);
        return out;
    }
    static std::vector<std::string> sMade;
};

std::vector<std::string> TestStateLook::sMade;

}  // namespace

TRV_CLASS_INFO_BEGIN(TestStateLook)
TRV_CLASS_INFO_END

namespace {

// A parsed record as text: groups joined by " | ", conditions by " & ",
// each "[!]bridge[element]={values}".
std::string formOf(const CStateRecord& record) {
    std::string out;
    for (int g = 0; g < record.groups.count(); ++g) {
        if (g) out += " | ";
        const CStateCondGroup& group = record.groups[g];
        for (int c = 0; c < group.conds.count(); ++c) {
            if (c) out += " & ";
            const CStateCond& cond = group.conds[c];
            out += (cond.negated ? "!" : "") + toStd(cond.bridgeName) + "[" + std::to_string(cond.element) + "]={";
            for (int v = 0; v < cond.values.count(); ++v) out += (v ? "," : "") + std::to_string(cond.values[v]);
            out += "}";
        }
    }
    return out;
}

std::string stateSwitchLinkFirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

class StateSwitchLinkTest : public bindinglink::BindingLinkTest {
protected:
    void SetUp() override {
        BindingLinkTest::SetUp();
        static const CCreatorTableEntry kTable[] = {creatorRow<TestStateLook>("test:state-look"), TRV_CREATOR_END};
        linktest::registerCreatorsOnce(kTable);
        ASSERT_EQ(errorLines(editor->ui->loadXMLData(CString("StateSwitchTest.xml"), false)), "");
        setValues(0, 0);
        box = editor->ui->findChild(CString("box"));
        ASSERT_TRUE(box);
        TestStateLook::take();
    }

    // The slope (group 0) and bypass as the audio side stores them, each
    // written only when it changes; the editor takes the answers.
    void setValues(double slopeValue, double bypassValue) {
        if (numbersOf(slope, 0) != std::vector<double>{slopeValue}) writeNumbers(slope, {slopeValue}, 0);
        if (numbersOf(bypass, 0) != std::vector<double>{bypassValue}) writeNumbers(bypass, {bypassValue}, 0);
        editor->tick();
    }
    // A switch "ui.<name>" from one of the data set's templates; the error
    // text of its creation goes to error (a failure when error is null).
    CStateSwitch* fromTemplate(const char* tag, const char* name, const Attrs& attrs = {},
                               std::string* error = nullptr) {
        CAttrMap map = attrMap(attrs);
        CStateSwitch* made = nullptr;
        const std::string text =
            errorLines(editor->ui->createChild(&made, CString(tag), CString(name), true, nullptr, &map));
        if (error)
            *error = text;
        else
            EXPECT_EQ(text, "") << tag;
        return made;
    }
    std::string boxAttr(const char* name) { return toStd(box->getAttrStr(name)); }

    CObject* box = nullptr;
    uiparamlink::LogLines log;
};

// The world of the condition tables: bridges "a" (chorus depth), "b" (the
// slope), "c" (bypass), "gain" (depth) and "idle" (no parameter) at the top
// of the editor's tree, and two switches, one with the default bridge "a".
class StateSwitchConditionTest : public StateSwitchLinkTest {
protected:
    void SetUp() override {
        StateSwitchLinkTest::SetUp();
        a = rootBridge("a", uiparamlink::kDepth);
        b = rootBridge("b", bindinglink::kSlope);
        c = rootBridge("c", uiparamlink::kBypass);
        ASSERT_TRUE(a && b && c && rootBridge("gain", uiparamlink::kDepth) && rootBridge("idle", ""));
        plain = make<CStateSwitch>(editor->ui, "ui:state-switch", "plain", {});
        withDefault = make<CStateSwitch>(editor->ui, "ui:state-switch", "with-default", {{"bridge", "a"}});
        ASSERT_TRUE(plain && withDefault);
    }

    CParamBridge* rootBridge(const char* name, const char* param) {
        CAttrMap map = attrMap({{"interface-client", "ui.interface-client"}, {"param", param}});
        CParamBridge* made = nullptr;
        EXPECT_EQ(errorLines(editor->root->createChild(&made, CString("ui:param-bridge"), CString(name), false,
                                                          nullptr, &map)),
                  "");
        editor->tick();
        return made;
    }
    // One value of group 0, element 0, as a block of the audio side.
    static void feed(CParamBridge* bridge, double value) {
        ASSERT_TRUE(bridge->getInfo());
        CAudioParamData data;
        CAudioParamValueBlock block;
        block.group = 0;
        block.first = 0;
        block.count = 1;
        block.format = bridge->getInfo()->getFormat();
        block.values = &value;
        block.data = &data;
        bridge->onParamValues(block);
        std::vector<double> stored(4, 0.0);
        bridge->getValue(0, 0, stored.data(), 4);
        ASSERT_TRUE(std::isnan(value) ? std::isnan(stored[0]) : stored[0] == value);
    }

    CParamBridge* a = nullptr;
    CParamBridge* b = nullptr;
    CParamBridge* c = nullptr;
    CStateSwitch* plain = nullptr;
    CStateSwitch* withDefault = nullptr;
};

}  // namespace

TEST_F(StateSwitchConditionTest, ConditionTextsParseIntoGroupsOrFailWithTheirMessage) {
    struct Row {
        const char* text;
        bool withDefaultBridge;
        const char* form;   // the parsed record, when it parses
        const char* error;  // else the first line of the error
    };
    const Row rows[] = {
        {"|", false, nullptr, "Condition group list cannot be empty: '|'"},
        {"&&", false, nullptr, "Condition list cannot be empty: '&&'"},
        {"a=!", false, nullptr, "Value list cannot be empty: 'a=!'"},
        {"a= ", false, nullptr, "Value list cannot be empty: 'a= '"},
        {"a=1 !2", false, nullptr, "The '!' sign is only allowed before the list of values: '1 !2'"},
        {"a=1x", false, nullptr, "Invalid integer value '1x'"},
        {"a=+1", false, nullptr, "Invalid integer value '+1'"},
        {"a=-", false, nullptr, "Invalid integer value '-'"},
        {"a=0x", false, nullptr, "Invalid integer value '0x'"},
        {"a=1\t2", false, nullptr, "Invalid integer value '1\t2'"},
        {"a=99999999999", false, nullptr, "Invalid integer value '99999999999'"},
        {"a=2147483648", false, nullptr, "Invalid integer value '2147483648'"},
        {"a=0x80000000", false, nullptr, "Invalid integer value '0x80000000'"},
        {"a=-2147483649", false, nullptr, "Invalid integer value '-2147483649'"},
        {"a=1=2", false, nullptr, "Invalid 'if' attribute syntax."},
        {"1", false, nullptr, "Default bridge name is not set."},
        {"gain[3=1", false, nullptr, "Unable to find object 'gain[3'"},
        {"a==1", false, "a[0]={1}", nullptr},
        {" a = 1  2 ", false, "a[0]={1,2}", nullptr},
        {"gain[3]=1", false, "gain[3]={1}", nullptr},
        {"gain[x]=1", false, "gain[0]={1}", nullptr},
        {"a[1]!=2", false, "!a[1]={2}", nullptr},
        {"a!=0x10", false, "!a[0]={16}", nullptr},
        {"a=!5", false, "!a[0]={5}", nullptr},
        {"a!=!5", false, "!a[0]={5}", nullptr},
        {"a=#ff -1", false, "a[0]={255,-1}", nullptr},
        {"a=$1F", false, "a[0]={31}", nullptr},
        {"a=-2147483648 0X7fffffff", false, "a[0]={-2147483648,2147483647}", nullptr},
        {"a=1 | b=2 & c=3", false, "a[0]={1} | b[0]={2} & c[0]={3}", nullptr},
        {"!0", true, "!a[0]={0}", nullptr},
        {"=1 & b=2", true, "a[0]={1} & b[0]={2}", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CStateSwitch* sw = row.withDefaultBridge ? withDefault : plain;
        CStateRecord record;
        const std::string error = errorLines(sw->buildExpression(CString(row.text), record));
        if (row.form) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(formOf(record), row.form);
        } else {
            EXPECT_EQ(stateSwitchLinkFirstLine(error).substr(0, std::string(row.error).size()), row.error);
        }
    }
}

TEST_F(StateSwitchConditionTest, EveryPathToABridgeSharesOneUIParam) {
    // Written as "a", "/a" and "^.^.a" from "ui.plain": one UI param, keyed
    // by the bridge's full name, and each condition finds it.
    CStateRecord record;
    ASSERT_EQ(errorLines(plain->buildExpression(CString("a=1 & /a=1 | ^.^.a=2"), record)), "");
    EXPECT_EQ(plain->getUIParams().count(), 1);
    EXPECT_NE(plain->getUIParams().findValue(CString("a")), nullptr);
    int dynamic = 0;
    for (CObject* child : plain->getChildren()) dynamic += child->getName() == CString("ui-param-dynamic");
    EXPECT_EQ(dynamic, 1);
    for (const auto& [value, holds] : std::vector<std::pair<double, bool>>{{0, false}, {1, true}, {2, true}, {3, false}}) {
        feed(a, value);
        EXPECT_EQ(plain->evaluateExpression(record), holds) << value;
    }
    // Once the UI param has gone no condition on the bridge holds.
    CObject::destroy(plain->findChild(CString("ui-param-dynamic")));
    EXPECT_EQ(plain->getUIParams().count(), 0);
    EXPECT_FALSE(plain->evaluateExpression(record));
    EXPECT_EQ(log.count("No UIParam for a // ui.plain"), 1);
}

TEST_F(StateSwitchConditionTest, ConditionsHoldForRoundedValues) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* text;
        double a, b, c;
        bool holds;
    };
    const Row rows[] = {
        {"a=2", 1.5, 0, 0, true},
        {"a=1", 1.5, 0, 0, false},
        {"a=-2", -1.5, 0, 0, true},
        {"a=0", 0.49, 0, 0, true},
        {"a=1", 0.5, 0, 0, true},
        {"a!=0x10", 16, 0, 0, false},
        {"a!=0x10", 15.6, 0, 0, false},
        {"a!=0x10", 15.4, 0, 0, true},
        {"a=!5", 4, 0, 0, true},
        {"a=#ff -1", -1, 0, 0, true},
        {"a=1 | b=2 & c=3", 1, 0, 0, true},
        {"a=1 | b=2 & c=3", 0, 2, 3, true},
        {"a=1 | b=2 & c=3", 0, 2, 0, false},
        // Not finite: no integer matches.
        {"a=1", nan, 0, 0, false},
        {"a=0", nan, 0, 0, false},
        {"a=-2147483648", nan, 0, 0, false},
        {"a=2147483647", inf, 0, 0, false},
        {"a=-2147483648", -inf, 0, 0, false},
        // Beyond 32 bits: the nearest 32-bit value.
        {"a=2147483647", 1e12, 0, 0, true},
        {"a=-2147483648", -1e12, 0, 0, true},
        {"a=-1294967296", 3e9, 0, 0, false},
        {"a=2147483647", 3e9, 0, 0, true},
        // A UI param without a live value reads 0.
        {"idle=0", 0, 0, 0, true},
        {"idle=1", 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text) + " with a = " + std::to_string(row.a));
        CStateRecord record;
        ASSERT_EQ(errorLines(plain->buildExpression(CString(row.text), record)), "");
        feed(a, row.a);
        feed(b, row.b);
        feed(c, row.c);
        EXPECT_EQ(plain->evaluateExpression(record), row.holds);
    }
}

TEST_F(StateSwitchLinkTest, HoldingStatesApplyInOrderAndTheDefaultStateWhenNoneHolds) {
    CStateSwitch* sw = fromTemplate("test:switch-states", "sw");
    ASSERT_TRUE(sw);
    ASSERT_EQ(sw->getStates().count(), 2);
    struct Step {
        double slope, bypass;
        const char* color;
        const char* size;
    };
    // None holds: the two default nodes for "ui.box" merged; "label", which
    // the node lacks, becomes empty.
    EXPECT_EQ(boxAttr("color"), "grey");
    EXPECT_EQ(boxAttr("size"), "0");
    ASSERT_NE(box->attributes().findAttr("label"), nullptr);
    EXPECT_TRUE(box->attributes().findAttr("label")->isEmpty());
    const Step steps[] = {
        {1, 0, "red", "1"},
        // Both hold: applied in order, the later colour wins.
        {2, 1, "blue", "1"},
        // Only the second: the size the first set stays.
        {0, 1, "blue", "1"},
        {0, 0, "grey", "0"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.slope) + " " + std::to_string(step.bypass));
        setValues(step.slope, step.bypass);
        EXPECT_EQ(boxAttr("color"), step.color);
        EXPECT_EQ(boxAttr("size"), step.size);
    }
    // The node without a target set nothing anywhere.
    EXPECT_FALSE(sw->attributes().findAttr("color"));
    EXPECT_NE(boxAttr("color"), "green");
}

TEST_F(StateSwitchLinkTest, StateTagsRebuildTheTargetsOncePerTagAndSkipMissingOnes) {
    CStateSwitch* sw = fromTemplate("test:switch-looks", "sw");
    ASSERT_TRUE(sw);
    // The default state's tag; the target naming nothing is skipped and
    // logged.
    EXPECT_EQ(TestStateLook::take(), (std::vector<std::string>{"one:b", "two:b"}));
    EXPECT_EQ(toStd(sw->getCurrentTag()), "test:look-b");
    EXPECT_GE(log.count("ui.missing"), 1);
    struct Step {
        double slope, bypass;
        std::vector<std::string> made;
    };
    const Step steps[] = {
        // The same tag again rebuilds nothing.
        {0, 1, {}},
        {1, 1, {"one:a", "two:a"}},
        {1, 0, {}},
        // Both hold: "a" is current, then "b" rebuilds.
        {2, 0, {"one:b", "two:b"}},
        // Every update applies both tags in order; the last stays.
        {2, 1, {"one:a", "two:a", "one:b", "two:b"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.slope) + " " + std::to_string(step.bypass));
        setValues(step.slope, step.bypass);
        EXPECT_EQ(TestStateLook::take(), step.made);
    }
    EXPECT_EQ(toStd(sw->getCurrentTag()), "test:look-b");
    CObject* one = editor->ui->findObject(CString("ui.looks.one"));
    ASSERT_TRUE(one);
    EXPECT_EQ(toStd(one->getAttrStr("look")), "b");
    EXPECT_EQ(editor->ui->findObject(CString("ui.looks"))->getChildCount(), 2);
}

TEST_F(StateSwitchLinkTest, ARebuildThatCannotSucceedDestroysNothing) {
    struct Row {
        const char* targets;
        const char* tag;
        const char* error;
    };
    const Row rows[] = {
        {"ui.looks.one", "test:none", "Run-time template 'test:none' does not exist."},
        // The first target would have gone before the second failed.
        {"ui.looks.one ui.sw0", "test:look-a", "Target 'ui.sw0' cannot be rebuilt"},
        {"ui.looks.one ui", "test:look-a", "Target 'ui' cannot be rebuilt"},
        {"ui.looks.one ui.sw0.inner", "test:look-a", "Target 'ui.sw0.inner' cannot be rebuilt"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.targets);
        CStateSwitch* sw = fromTemplate("test:switch-inner", "sw0", {{"target", row.targets}});
        ASSERT_TRUE(sw);
        CObject* one = editor->ui->findObject(CString("ui.looks.one"));
        ASSERT_TRUE(one);
        const std::uint32_t serial = one->getSerial();
        const std::string error = errorLines(sw->switchStateTag(CString(row.tag)));
        EXPECT_EQ(stateSwitchLinkFirstLine(error).substr(0, std::string(row.error).size()), row.error);
        EXPECT_EQ(editor->ui->findObject(CString("ui.looks.one")), one);
        EXPECT_EQ(one->getSerial(), serial);
        EXPECT_NE(sw->findChild(CString("inner")), nullptr);
        EXPECT_EQ(toStd(sw->getCurrentTag()), "");
        EXPECT_TRUE(TestStateLook::take().empty());
        CObject::destroy(sw);
    }
}

TEST_F(StateSwitchLinkTest, ConditionsOnOneBridgeByOtherPathsJudgeItsValue) {
    CStateSwitch* sw = fromTemplate("test:switch-paths", "sw");
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->getUIParams().count(), 1);
    for (const auto& [value, color] : std::vector<std::pair<double, const char*>>{
             {0, "grey"}, {1, "red"}, {2, "red"}, {0, "grey"}}) {
        setValues(value, 0);
        EXPECT_EQ(boxAttr("color"), color) << value;
    }
    EXPECT_EQ(log.count("No UIParam"), 0);
}

TEST_F(StateSwitchLinkTest, AnActivityChangeWaitsForTheNextValueChange) {
    setValues(1, 0);
    CStateSwitch* sw = fromTemplate("test:switch-activity", "sw");
    ASSERT_TRUE(sw);
    EXPECT_EQ(boxAttr("color"), "grey");
    // The slope's UI param loses its value: inactive, it would read 0.
    CParamBridge* slopeBridge = dynamic_cast<CParamBridge*>(editor->ui->findChild(CString("slope")));
    ASSERT_TRUE(slopeBridge);
    ASSERT_EQ(errorLines(slopeBridge->setAttribute(CString("param"), CString(""), true)), "");
    CUIParam* const* slopeParam = sw->getUIParams().findValue(CString("ui.slope"));
    ASSERT_TRUE(slopeParam);
    EXPECT_FALSE((*slopeParam)->isActive());
    EXPECT_EQ(boxAttr("color"), "grey");
    // A value change of bypass evaluates again.
    setValues(1, 1);
    EXPECT_EQ(boxAttr("color"), "red");
}

TEST_F(StateSwitchLinkTest, ASwitchInsideAnotherIsRegisteredByBoth) {
    CStateSwitch* outer = fromTemplate("test:switch-nested", "sw");
    ASSERT_TRUE(outer);
    auto* inner = dynamic_cast<CStateSwitch*>(outer->findChild(CString("inner")));
    ASSERT_TRUE(inner);
    EXPECT_EQ(outer->getStates().count(), 2);
    EXPECT_EQ(inner->getStates().count(), 1);
    setValues(1, 1);
    EXPECT_EQ(boxAttr("color"), "red");
    EXPECT_EQ(boxAttr("size"), "9");
}

TEST_F(StateSwitchLinkTest, UIParamsMadeWhileNodesRegisterDoNotDisturbTheWalk) {
    CStateSwitch* sw = fromTemplate("test:switch-many", "sw");
    ASSERT_TRUE(sw);
    EXPECT_EQ(sw->getStates().count(), 20);
    EXPECT_EQ(sw->getUIParams().count(), 2);
    EXPECT_EQ(boxAttr("count"), "0");
    setValues(2, 1);
    EXPECT_EQ(boxAttr("count"), "2");
}

TEST_F(StateSwitchLinkTest, NodesWithoutAttributesOrWithReservedNamesFail) {
    struct Row {
        const char* tag;
        const char* name;
        const char* error;
    };
    const Row rows[] = {
        {"test:switch-reserved", "reserved", "Reserved attribute name specified in state-attrs in ui.reserved.bad"},
        {"test:switch-empty", "empty", "Both state-attrs and state-tag are empty in ui.empty.bad"},
    };
    for (const Row& row : rows) {
        std::string error;
        fromTemplate(row.tag, row.name, {}, &error);
        EXPECT_EQ(stateSwitchLinkFirstLine(error), row.error);
    }
    EXPECT_EQ(boxAttr("color"), "none");
}
