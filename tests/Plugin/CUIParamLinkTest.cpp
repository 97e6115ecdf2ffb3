// UI params on bridges of an editor linked to the shipped instance: their
// activity, which changes they pass on, elements they cannot hold, and the
// edit cycle as the audio side's undo history records it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CScopedLock.h"
#include "Plugin/UIParamLinkSupport.h"
#include "UI/CUIParamEditGroup.h"

using linktest::kToAudio;
using uiparamlink::TestParamOwner;
using uiparamlink::UIParamLinkTest;
using uiparamlink::value;
using wrappertest::numbersOf;
using wrappertest::writeNumbers;

namespace {

using Update = std::pair<std::int32_t, std::int32_t>;

// Fires the bridge's "param-change" as a block of these fields would.
void announce(CParamBridge* b, std::int32_t group, std::int32_t offset, std::int32_t count, bool replacing) {
    // The fields mirror a block of changes: group, first element, element count and whether the
    // block replaces the values.
    CAttrMap args;
    args.getOrCreate("group")->value.setInt(group);
    args.getOrCreate("element-offset")->value.setInt(offset);
    args.getOrCreate("element-count")->value.setInt(count);
    args.getOrCreate("is-replacing")->value.setInt(replacing ? 1 : 0);
    // A failing ASSERT here ends only this helper; the calling test goes on.
    ASSERT_EQ(wrappertest::errorLines(b->fireEvent(CString("param-change"), args, false)), "");
}

}  // namespace

TEST_F(UIParamLinkTest, AUIParamIsActiveOnceItsBridgeHasTheDescription) {
    // An empty description: the bridge exists but has no parameter yet.
    CParamBridge* b = bridge("depth", "");
    TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}});
    // Inactive from the start: the owner hears "deactivated" and one update (0, 0), meaning offset
    // 0 and count 0.
    EXPECT_FALSE(p->isActive());
    EXPECT_EQ(o->calls, std::vector<std::string>{"deactivated"});
    EXPECT_EQ(o->updates, std::vector<Update>{Update(0, 0)});

    // Setting the description alone does not activate the UI param; the tick below does.
    ASSERT_EQ(b->setAttribute(CString("param"), CString(uiparamlink::kDepth), true), nullptr);
    EXPECT_FALSE(p->isActive());
    o->updates.clear();
    bool activeAtFirstUpdate = false;
    // At the first update, checks whether the owner has already heard "activated".
    o->onUpdate = [&] {
        if (o->updates.size() == 1) activeAtFirstUpdate = o->calls.back() == "activated";
    };
    editor->tick();
    // The group 9999 block after the description turns it active, once.
    EXPECT_TRUE(activeAtFirstUpdate);
    EXPECT_EQ(o->calls, (std::vector<std::string>{"deactivated", "activated"}));
    EXPECT_EQ(o->updates.front(), Update(0, 0));
    EXPECT_TRUE(p->isActive());
    EXPECT_EQ(p->getValueCount(), 1);

    // A negative element keeps it inactive.
    TestParamOwner* other = owner("other");
    // With element -1 the UI param also reads zeros.
    CUIParam* below = uiParam(other, "ui-param", {{"bridge", "ui.depth"}, {"element", "-1"}});
    EXPECT_FALSE(below->isActive());
    EXPECT_EQ(other->calls, std::vector<std::string>{"deactivated"});
    EXPECT_EQ(below->getValue(0, -1)[0], 0.0);
    // Setting element 0 activates it at once, without a tick.
    ASSERT_EQ(below->setAttrInt(CString("element"), 0, true), nullptr);
    EXPECT_TRUE(below->isActive());
}

TEST_F(UIParamLinkTest, ChangesOfOtherGroupsAreIgnoredUnlessAsked) {
    CParamBridge* perGroup = bridge("depth", uiparamlink::kDepth);
    CParamBridge* single = bridge("bypass", uiparamlink::kBypass);
    TestParamOwner* o = owner("knob");
    // Both per-group UI params follow group 2; "any" also takes changes of other groups.
    CUIParam* own = uiParam(o, "own", {{"bridge", "ui.depth"}, {"group-selector", "2"}});
    CUIParam* any = uiParam(o, "any", {{"bridge", "ui.depth"}, {"group-selector", "2"}, {"is-update-on-any-group", "true"}});
    CUIParam* one = uiParam(o, "one", {{"bridge", "ui.bypass"}, {"group-selector", "2"}});
    ASSERT_TRUE(own && any && one);

    struct Case {
        CParamBridge* bridge;
        CUIParam* uiParam;
        std::int32_t group, offset, count;
        bool replacing;
        std::vector<Update> expected;
    };
    // Each Update is (offset, count) as passed on: group 9999 reaches a UI param of any group as
    // (0, 0), a single-group bridge passes its group 0 to a UI param set to group 2, and a
    // replacing block reports count 0.
    const Case cases[] = {
        {perGroup, own, 9999, 0, 0, false, {{0, 0}}},  // every group
        {perGroup, own, 2, 1, 2, false, {{1, 2}}},     // its own group
        {perGroup, own, 3, 0, 1, false, {}},           // another group
        {perGroup, any, 3, 0, 1, false, {{0, 1}}},     // any group asked for
        {single, one, 0, 0, 1, false, {{0, 1}}},       // a single-group parameter
        {perGroup, own, 2, 1, 5, true, {{1, 0}}},      // replacing: count 0
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(i++);
        // Only the UI param of the row listens.
        for (CUIParam* p : {own, any, one})
            if (p != c.uiParam)
                p->unlistenObject(p->getBridge()->getFullName(), CString("param-change"));
        // All three UI params report to owner o, so the others stopped listening just above;
        // listening again here undoes an earlier row's unlisten.
        c.uiParam->listenObject(c.bridge->getFullName(), CString("param-change"), CString("param-change"));
        o->updates.clear();
        announce(c.bridge, c.group, c.offset, c.count, c.replacing);
        EXPECT_EQ(o->updates, c.expected);
    }

    // "element" set to the value it holds changes nothing.
    o->updates.clear();
    // Element 0 is already the value, so no update follows; changing it to 1 gives one (0, 0).
    ASSERT_EQ(own->setAttrInt(CString("element"), 0, true), nullptr);
    EXPECT_TRUE(o->updates.empty());
    ASSERT_EQ(own->setAttrInt(CString("element"), 1, true), nullptr);
    EXPECT_EQ(o->updates, std::vector<Update>{Update(0, 0)});
}

TEST_F(UIParamLinkTest, ElementsWiderThanFourValuesStayOutOfUIParams) {
    CParamBridge* b = bridge("five", uiparamlink::kFive);
    // Each element of this bridge holds five values, one more than a UI param can take.
    ASSERT_EQ(b->getValueCount(), 5);
    uiparamlink::LogLines log;
    TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.five"}});
    // Asked three times, the problem is still logged only once.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(p->isActive());
    EXPECT_EQ(log.count("values per element"), 1);
    // Reads return zeros and a value count of 0.
    EXPECT_EQ(p->getValue(0, -1)[3], 0.0);
    EXPECT_EQ(p->getValueCount(), 0);

    // The bridge reads no more than it is given room for.
    double out[6] = {-1, -1, -1, -1, -1, -1};
    // Returns the five values the element has but writes only the four there is room for; out[4]
    // and out[5] keep -1.
    EXPECT_EQ(b->getValue(0, 0, out, 4), 5);
    const double expected[6] = {0.1, 0.2, 0.3, 0.4, -1, -1};
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(out[k], expected[k], 1e-12) << k;
    // A CUIParamValue sets four components; the fifth keeps its value.
    CUIParamValue all;
    for (int k = 0; k < 4; ++k) all[k] = 1.0;
    b->setNormalizedValue(0, 0, all);
    // Holds five's mutex while reading the stored values.
    CScopedLock<CRecursiveMutex> guard(five->mutex);
    const double* stored = five->values.getGroupValues(0);
    ASSERT_NE(stored, nullptr);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(stored[k], 1.0) << k;
    EXPECT_NEAR(stored[4], 0.5, 1e-12);
}

// ---------------------------------------------------------------------------
// The edit cycle and the undo history
// ---------------------------------------------------------------------------

TEST_F(UIParamLinkTest, EachGestureIsOneUndoStepTitledAfterItsParameter) {
    // The two UI params of a case, plus the test to reach its audio params and request counts.
    struct World {
        CUIParam* depth;   // "Chorus depth", group 2 (named "3")
        CUIParam* bypass;  // "Bypass"
        UIParamLinkTest* test;
    };
    struct Case {
        const char* gesture;
        std::function<void(World&)> run;
        std::vector<std::string> entries;
    };
    auto set = [](CUIParam* p, double v) { p->setNormalizedValue(0, -1, value(v)); };
    // An explicit list of groups 0 and 1, titled "(1, 2)" below; group numbers in titles count
    // from 1, so group 2 shows as "3".
    const CArray<std::int32_t> groups01 = [] {
        CArray<std::int32_t> g;
        g.add(0);
        g.add(1);
        return g;
    }();
    const Case cases[] = {
        {"drag",
         [&](World& x) {
             x.depth->beginEdit(false, -1, nullptr, false);
             set(x.depth, 0.5);
             set(x.depth, 0.6);
             x.depth->endEdit(false);
         },
         {"Chorus depth change (3)"}},
        {"drag over groups 0 and 1",
         [&](World& x) {
             x.depth->beginEdit(false, -1, &groups01, false);
             set(x.depth, 0.5);
             x.depth->endEdit(false);
         },
         {"Chorus depth change (1, 2)"}},
        {"single-group change",
         [&](World& x) {
             x.bypass->beginEdit(false, -1, nullptr, false);
             set(x.bypass, 1.0);
             x.bypass->endEdit(false);
         },
         {"Bypass change"}},
        {"reset, per group",
         [&](World& x) {
             // Group 2 is written first so the reset has a stored value to replace.
             writeNumbers(x.test->depth, {0.02}, 2);
             x.depth->resetToDefault(0, true, false, -1, -1);
         },
         {"Chorus depth reset (3)"}},
        {"reset, single group",
         [&](World& x) {
             writeNumbers(x.test->bypass, {1});
             x.bypass->resetToDefault(0, true, false, -1, -1);
         },
         {"Bypass reset"}},
        {"gesture without a change",
         [&](World& x) {
             x.depth->beginEdit(false, -1, nullptr, false);
             x.depth->endEdit(false);
             // With no change, no transaction is even created.
             EXPECT_EQ(x.test->sent("create-undo-data"), 0);
         },
         {}},
        {"nested gestures",
         [&](World& x) {
             x.depth->beginEdit(false, -1, nullptr, false);
             x.depth->beginEdit(false, -1, nullptr, false);
             set(x.depth, 0.5);
             x.depth->endEdit(false);
             // The inner endEdit submits nothing; only the outer one closes the step.
             EXPECT_EQ(x.test->sent("submit-undo-data"), 0);
             set(x.depth, 0.7);
             x.depth->endEdit(false);
         },
         {"Chorus depth change (3)"}},
        {"end with skip-submit",
         [&](World& x) {
             x.depth->beginEdit(false, -1, nullptr, false);
             set(x.depth, 0.5);
             x.depth->endEdit(true);
             // Skip-submit leaves the transaction pending, with the bridge still holding its undo
             // id, and adds no entry.
             EXPECT_EQ(x.test->w->interfaceBase->getPendingUndoCount(), 1);
             EXPECT_NE(x.depth->getBridge()->getUndoId(), -1);
         },
         {}},
        {"three mergeable wheel steps",
         [&](World& x) {
             for (double v : {0.5, 0.6, 0.7}) {
                 x.depth->beginEdit(true, 0, nullptr, false);
                 set(x.depth, v);
                 x.depth->endEdit(false);
             }
             // Each step is submitted, yet the three merge into one entry.
             EXPECT_EQ(x.test->sent("submit-undo-data"), 3);
         },
         {"Chorus depth change (3)"}},
        {"edit group, one member changed",
         [&](World& x) {
             CUIParamEditGroup group;
             group.init(x.test->editor->client);
             for (CUIParam* p : {x.depth, x.bypass, x.depth}) group.add(p);
             // Adding depth twice keeps one member.
             EXPECT_EQ(group.getMembers().count(), 2);
             for (CUIParam* p : {x.depth, x.bypass}) p->beginEdit(false, -1, nullptr, true);
             set(x.depth, 0.5);
             // Both members end with skip-submit; the group's end submits for them.
             for (CUIParam* p : {x.depth, x.bypass}) p->endEdit(true);
             group.end(CString());
             // The entry names only the member that changed.
             EXPECT_EQ(x.test->sent("create-undo-data"), 2);  // the group's and the next one
         },
         {"Chorus depth change (3)"}},
        {"edit group, nothing changed",
         [&](World& x) {
             CUIParamEditGroup group;
             group.init(x.test->editor->client);
             group.add(x.depth);
             x.depth->beginEdit(false, -1, nullptr, true);
             x.depth->endEdit(true);
             group.end(CString());
             // Nothing changed, so the group's transaction is removed, not submitted.
             EXPECT_EQ(x.test->sent("remove-undo-data"), 1);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gesture);
        // Each case starts from a fresh world, so the values, transactions and entries of one case
        // cannot reach the next.
        TearDown();
        SetUp();
        bridge("depth", uiparamlink::kDepth);
        bridge("bypass", uiparamlink::kBypass);
        TestParamOwner* o = owner("knob");
        World x{uiParam(o, "depth", {{"bridge", "ui.depth"}, {"group-selector", "2"}}),
                uiParam(o, "bypass", {{"bridge", "ui.bypass"}}), this};
        ASSERT_TRUE(x.depth && x.bypass);
        // Cleared so sent() counts only this case's requests.
        editor->recorder.clear();
        c.run(x);
        EXPECT_EQ(entries(), c.entries);
    }
}

TEST_F(UIParamLinkTest, AGestureWithoutAChangeLeavesNoRequestBehind) {
    bridge("depth", uiparamlink::kDepth);
    TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "2"}});
    editor->recorder.clear();

    p->beginEdit(false, -1, nullptr, false);
    p->endEdit(false);
    // A gesture with no change leaves nothing pending.
    EXPECT_FALSE(p->isEditPending());
    // A change outside any gesture opens no transaction.
    p->setNormalizedValue(0, -1, value(0.5));
    EXPECT_EQ(sent("create-undo-data"), 0);
    EXPECT_EQ(w->interfaceBase->getPendingUndoCount(), 0);
    // The value is still stored, converted to plain through the first converter.
    EXPECT_EQ(numbersOf(depth, 2).at(0), depth->info->converters[0]->normalizedToValue(*depth->info, 0, 0.5));
    // The next gesture is one step.
    p->beginEdit(false, -1, nullptr, false);
    p->setNormalizedValue(0, -1, value(0.25));
    p->endEdit(false);
    // One entry: the earlier empty gesture and the change outside a gesture add none.
    EXPECT_EQ(entries(), std::vector<std::string>{"Chorus depth change (3)"});
}

TEST_F(UIParamLinkTest, AnEndEditWithoutABeginIsLoggedAndIgnored) {
    bridge("depth", uiparamlink::kDepth);
    TestParamOwner* o = owner("knob");
    CUIParam* p = uiParam(o, "ui-param", {{"bridge", "ui.depth"}, {"group-selector", "2"}});
    uiparamlink::LogLines log;
    // A stray endEdit is logged and leaves the nesting at 0, not -1.
    p->endEdit(false);
    EXPECT_EQ(log.count("endEdit without beginEdit"), 1);
    EXPECT_EQ(p->getEditNesting(), 0);

    p->beginEdit(false, -1, nullptr, false);
    p->setNormalizedValue(0, -1, value(0.5));
    p->endEdit(false);
    // The next real gesture still adds exactly one entry.
    EXPECT_EQ(entries(), std::vector<std::string>{"Chorus depth change (3)"});
}
