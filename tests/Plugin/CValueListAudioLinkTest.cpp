// Audio value lists against the shipped instance (two internal channels,
// inputs "Left" and "Right" routed 1 and 2, grouping 0,0, eight groups named
// "1" to "8"): the items of every mode, readiness, when a list rebuilds and
// when it announces a change, and the routing labels. The editor side comes
// from tests/data/Plugin/ValueListAudioTest.xml (the role bridges and the UI
// param template); counts come from the bus configuration, routing values
// are written through the bridges.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugin/BindingLinkSupport.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CValueListAudio.h"

using bindinglink::TestEventLog;
using uiparamlink::Attrs;
using wrappertest::errorLines;
using wrappertest::toStd;
using wrappertest::writeNumbers;
using wrappertest::writeText;

namespace {

// Two colour swatches ("test:value-list-swatches").
class TestSwatches : public CDynListColorSwatch {
    TRV_OBJECT_CLASS(TestSwatches, CDynListColorSwatch)
public:
    // Ignores the index it is given and always appends the same two texts. An index of 2 or above
    // therefore has no swatch, which GroupColoursNeedASwatchList relies on for its third group.
    void getItemTexts(std::int32_t, CStringArray& valueListAudioLinkTexts) override {
        valueListAudioLinkTexts.addCopy("Red");
        valueListAudioLinkTexts.addCopy("Green");
    }
};

}  // namespace

TRV_CLASS_INFO_BEGIN(TestSwatches)
TRV_CLASS_INFO_END

namespace {

using Texts = std::vector<std::string>;

// Copies a CStringArray into a std::vector<std::string> so that EXPECT_EQ can compare item lists
// and print both sides. Order is kept, and an empty array gives an empty vector.
Texts valueListAudioLinkTexts(const CStringArray& array) {
    Texts out;
    for (const CString* s : array) out.push_back(toStd(*s));
    return out;
}

// This is what a TestEventLog's take() returns after exactly one "values-changed" event; kNothing
// is what it returns when no event came since the last take.
const Texts kChanged = {"values-changed"};
const Texts kNothing;

class ValueListAudioLinkTest : public bindinglink::BindingLinkTest {
public:
    void SetUp() override {
        // The table is static, so it outlives SetUp. It is handed to a helper that registers it
        // only on the first test.
        static const CCreatorTableEntry kTable[] = {
            creatorRow<TestSwatches>("test:value-list-swatches"),
            TRV_CREATOR_END,
        };
        linktest::registerCreatorsOnce(kTable);
        BindingLinkTest::SetUp();
        // Each name is lent from "plugin.test.<name>". A null result stops the set-up at once, and
        // the streamed name tells which parameter was missing.
        for (const char* name : {"ms-pairs", "sidechain", "mute", "states", "levels", "reserve-first", "wide",
                                 "unbounded"})
            ASSERT_NE(lend(("plugin.test." + std::string(name)).c_str(), name), nullptr) << name;
        // errorLines yields the load's error text, so comparing it with "" puts any XML error into
        // the failure message.
        ASSERT_EQ(errorLines(editor->ui->loadXMLData(CString("ValueListAudioTest.xml"), false)), "");
        // A stereo host.
        buses(2, 2);
    }

    // A list "ui.<name>" of mode "ui:value-list" whose UI params come from
    // the data set's template.
    CValueListAudio* list(const char* name, Attrs attrs, std::string* error = nullptr) {
        // Pushed after the caller's attributes, so every list built here takes its UI params from
        // the data set's "ui:ui-param" template.
        attrs.push_back({"ui-param-tag", "ui:ui-param"});
        // make can return an object and still fill error (the "broken" list below), so callers
        // check both.
        return make<CValueListAudio>(editor->ui, "ui:value-list", name, attrs, error);
    }

    // EXPECT_NE rather than ASSERT_NE, because gtest's ASSERT macros only work in functions
    // returning void. A missing bridge is logged and null is returned.
    CParamBridge* bridgeAt(const char* path) {
        auto* found = dynamic_cast<CParamBridge*>(editor->ui->findObject(CString(path)));
        EXPECT_NE(found, nullptr) << path;
        return found;
    }

    // Group 0 of the bridge's parameter, element by element, as the editor
    // writes it.
    void writeThrough(const char* path, const std::vector<double>& values) {
        CParamBridge* b = bridgeAt(path);
        // The b check turns a missing bridge into no writes, after bridgeAt has already recorded
        // the failure. Each element of group 0 gets one value.
        for (std::size_t e = 0; b && e < values.size(); ++e) b->setValue(0, std::int32_t(e), &values[e], 1);
    }
    void namesThrough(const Texts& names) {
        // Writes text into element e of group 0. An empty name stays empty, which the sidechain
        // case shows as "(?)".
        CParamBridge* b = bridgeAt("ui.in-channel-names-bridge");
        for (std::size_t e = 0; b && e < names.size(); ++e)
            b->setValueText(0, std::int32_t(e), 0, CString(names[e].c_str()));
    }
    // The host's buses: main inputs, outputs and sidechain inputs; the
    // editor takes the new counts.
    void buses(std::int32_t inputs, std::int32_t outputs, std::int32_t sidechain = 0) {
        // The two fixed flags are passed unchanged; only the three counts vary between tests.
        w->configureBuses(inputs, outputs, true, false, sidechain);
        // The tick lets the editor take the new counts. Lists read right after buses() (outs in
        // CountsGroupsAndValuesRebuildTheList) depend on it.
        editor->tick();
    }
};

}  // namespace

TEST_F(ValueListAudioLinkTest, EveryModeListsItsItems) {
    // depth and slope are bridged from the fixture's own parameters. The other four come from the
    // lent test parameters.
    ASSERT_TRUE(bridge("depth", uiparamlink::kDepth) && bridge("slope", bindinglink::kSlope));
    for (const char* name : {"states", "levels", "reserve-first", "unbounded"})
        ASSERT_TRUE(bridge(name, ("plugin.test." + std::string(name)).c_str()));

    // before runs ahead of the list's creation, so its bus or name changes are in place for the
    // list's first fill. It is null when a case needs none.
    struct Case {
        const char* what;
        Attrs attrs;
        Texts items;
        void (*before)(ValueListAudioLinkTest&) = nullptr;
    };
    // Case order matters. Lists are named list0, list1 and so on in this order, and "ui.list2"
    // (groups) and "ui.list8" (unnamed first value) are looked up by name below. The sidechain
    // case's buses and names also persist into the cases after it, and the last case leaves no
    // outputs.
    const Case cases[] = {
        // The time converter's compact text of 0, 0.5 and 1 (positions
        // squared over 0 .. 30 ms): 0, 7.5 and 30 ms.
        {"chorus depth, knob circle",
         {{"mode", "audio-min-max"}, {"bridge", "ui.depth"}, {"value-count", "3"}, {"format-id", "knob-circle"}},
         {"0", "7.5", "30"}},
        {"channels", {{"mode", "audio-channels"}}, {"1", "2"}},
        {"groups", {{"mode", "audio-groups"}}, {"1", "2", "3", "4", "5", "6", "7", "8"}},
        {"current group without a selector", {{"mode", "audio-curgroup"}}, {"?"}},
        {"outputs", {{"mode", "audio-outs"}}, {"OUT1", "OUT2"}},
        {"wet cut slope", {{"mode", "audio-enum-value"}, {"bridge", "ui.slope"}}, {"Off", "LP-6dB", "LP-12dB"}},
        {"four names up to 5",
         {{"mode", "audio-enum-value"}, {"bridge", "ui.states"}},
         {"Alpha", "Beta", "Gamma", "Delta", "Reserve", "Reserve"}},
        {"four names, reserve hidden",
         {{"mode", "audio-enum-value"}, {"bridge", "ui.states"}, {"is-hide-reserve", "true"}},
         {"Alpha", "Beta", "Gamma", "Delta"}},
        // The first value shows as an unnamed one ("Reserve"): numbers, 0
        // standing as the empty item.
        {"unnamed first value",
         {{"mode", "audio-enum-value"},
          {"bridge", "ui.reserve-first"},
          {"add-empty-value", "true"},
          {"separator-char", ";"}},
         {"---", "1;1", "2;2", "3;3"}},
        {"unnamed first value, no empty item",
         {{"mode", "audio-enum-value"}, {"bridge", "ui.reserve-first"}, {"separator-char", ";"}},
         {"0", "1", "2", "3"}},
        // Without names at all the converter's numbers.
        {"no names", {{"mode", "audio-enum-value"}, {"bridge", "ui.in-routing-bridge"}, {"max-capacity", "3"}},
         {"0", "1", "2"}},
        {"index mode, maximum not above the minimum",
         {{"mode", "audio-enum-value"},
          {"bridge", "ui.levels"},
          {"is-enum-index-mode", "true"},
          {"enum-min-index", "2"},
          {"enum-max-index", "2"}},
         {}},
        {"maximum at the no-maximum mark", {{"mode", "audio-enum-value"}, {"bridge", "ui.unbounded"}}, {}},
        // "normal" is the automation text: the short names.
        {"format normal",
         {{"mode", "audio-min-max"}, {"bridge", "ui.levels"}, {"value-count", "3"}, {"format-id", "normal"}},
         {"L", "M", "H"}},
        {"format automation-string",
         {{"mode", "audio-min-max"}, {"bridge", "ui.levels"}, {"value-count", "3"}, {"format-id", "automation-string"}},
         {"L", "M", "H"}},
        {"element texts",
         {{"mode", "audio-param-values"}, {"bridge", "ui.levels"}},
         {"L"}},
        // Four inputs, the last two the sidechain's, the fourth unnamed.
        {"inputs with a sidechain",
         {{"mode", "audio-ins"}},
         {"A", "B", "(C)", "(?)"},
         [](ValueListAudioLinkTest& t) {
             // Two main and two sidechain inputs make four input items. The sidechain ones are
             // shown in parentheses.
             t.buses(2, 2, 2);
             // The empty fourth name gives the "(?)" item. "A", "B", "C" are also the three
             // elements the next case's element texts read.
             t.namesThrough({"A", "B", "C", ""});
         }},
        {"element texts of a three-element parameter",
         {{"mode", "audio-min-max"},
          {"bridge", "ui.in-channel-names-bridge"},
          {"value-count", "3"},
          {"format-id", "elements"}},
         {"A", "B", "C"}},
        {"no outputs", {{"mode", "audio-outs"}}, {}, [](ValueListAudioLinkTest& t) { t.buses(2, 0); }},
    };
    // The counter gives every case's list a distinct name, so lists from earlier cases stay in
    // place and can be found later.
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Changes made here are never undone, so they apply to every later case too.
        if (c.before) c.before(*this);
        CValueListAudio* made = list(("list" + std::to_string(i++)).c_str(), c.attrs);
        ASSERT_NE(made, nullptr);
        // Every case expects the list to be ready as soon as it is made, including the ones with
        // no items.
        EXPECT_TRUE(made->isReady());
        EXPECT_EQ(valueListAudioLinkTexts(made->getItems()), c.items);
    }

    // The labels of a list with a separator are the names.
    auto* routed = dynamic_cast<CValueListAudio*>(editor->ui->findObject(CString("ui.list8")));
    ASSERT_NE(routed, nullptr);
    // list8's items read "1;1", and its labels read "1". The "---" empty item keeps the same text
    // in both.
    EXPECT_EQ(valueListAudioLinkTexts(routed->getLabels()), (Texts{"---", "1", "2", "3"}));

    std::string error;
    // With no mode the message ends right after the colon. Only the first line is compared; when
    // there is no '\n', find gives npos and substr keeps the whole text.
    list("modeless", {}, &error);
    EXPECT_EQ(error.substr(0, error.find('\n')), "Invalid value list mode specified: ");
    // The routing-label mode is checked at creation, and its bad value is quoted in the message.
    list("bad-routing", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "fancy"}}, &error);
    EXPECT_EQ(error.substr(0, error.find('\n')), "Invalid routing label mode specified: fancy");

    // A list whose UI param could not be made reads the missing role as
    // empty names ("?").
    CValueListAudio* broken = make<CValueListAudio>(editor->ui, "ui:value-list", "broken",
                                                    {{"mode", "audio-groups"}, {"ui-param-tag", "no-template"}}, &error);
    // The list is still made even though its UI param could not be built from the unknown
    // template.
    ASSERT_NE(broken, nullptr);
    EXPECT_NE(error, "");
    // The role lookup yields null rather than a stale object. The rebuild below must then cope
    // with a null role.
    EXPECT_EQ(broken->getRoleParam(CValueListAudio::kRoleGroupNames), nullptr);
    ASSERT_EQ(errorLines(broken->onUpdateValues()), "");
    // One "?" for each of the eight groups, since the group names are read as empty.
    EXPECT_EQ(valueListAudioLinkTexts(broken->getItems()), Texts(8, "?"));
    // So does a list whose UI param went.
    auto* groups = dynamic_cast<CValueListAudio*>(editor->ui->findObject(CString("ui.list2")));
    ASSERT_NE(groups, nullptr);
    // The role param is destroyed out from under the list. The next check shows the list then
    // reports null for that role instead of keeping the old pointer.
    CObject::destroy(groups->getRoleParam(CValueListAudio::kRoleGroupNames));
    EXPECT_EQ(groups->getRoleParam(CValueListAudio::kRoleGroupNames), nullptr);
    ASSERT_EQ(errorLines(groups->onUpdateValues()), "");
    EXPECT_EQ(valueListAudioLinkTexts(groups->getItems()), Texts(8, "?"));
}

TEST_F(ValueListAudioLinkTest, AnEnumerationStopsAtTheCapacityOrTheBound) {
    ASSERT_TRUE(bridge("wide", "plugin.test.wide"));
    // The log is in place before either list is built, so the first fills' messages are counted
    // too.
    uiparamlink::LogLines log;
    // 0 .. 8388607 without names: numbers, cut.
    CValueListAudio* bounded = list("bounded", {{"mode", "audio-enum-value"}, {"bridge", "ui.wide"}});
    CValueListAudio* capped =
        list("capped", {{"mode", "audio-enum-value"}, {"bridge", "ui.wide"}, {"max-capacity", "10"}});
    ASSERT_TRUE(bounded && capped);
    // Items are the numbers from 0, so the item at kMaxEnumItems - 1 reads "65535", far short of
    // 8388607.
    ASSERT_EQ(bounded->getItems().count(), CValueListAudio::kMaxEnumItems);
    EXPECT_EQ(toStd(bounded->getItems()[0]), "0");
    EXPECT_EQ(toStd(bounded->getItems()[CValueListAudio::kMaxEnumItems - 1]), "65535");
    // max-capacity 10 stops the enumeration after "9".
    EXPECT_EQ(valueListAudioLinkTexts(capped->getItems()), (Texts{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    // Logged once per list, however often it rebuilds.
    ASSERT_EQ(errorLines(bounded->onUpdateValues()), "");
    ASSERT_EQ(errorLines(capped->onUpdateValues()), "");
    // Each list is built twice (at creation and here), yet "cut after" appears twice in all, not
    // four times.
    EXPECT_EQ(log.count("cut after"), 2);
    EXPECT_EQ(log.count("ui.bounded"), 1);
    EXPECT_EQ(log.count("ui.capped"), 1);
}

TEST_F(ValueListAudioLinkTest, AListIsEmptyUntilEveryUIParamIsActive) {
    // The data set's list: an empty item, a manual item, and a bridge that
    // names no parameter yet.
    auto* late = dynamic_cast<CValueListAudio*>(editor->ui->findObject(CString("ui.late")));
    ASSERT_NE(late, nullptr);
    // The late bridge names no parameter, so the list is not ready and shows neither its manual
    // items nor partial ones.
    EXPECT_FALSE(late->isReady());
    EXPECT_TRUE(late->getItems().isEmpty());
    EXPECT_TRUE(late->getLabels().isEmpty());

    TestEventLog* log = eventLog("log", "ui.late", {"values-changed"});
    ASSERT_TRUE(log);
    CParamBridge* lateBridge = bridgeAt("ui.late-bridge");
    ASSERT_TRUE(lateBridge);
    // Setting the bridge's parameter does not refill the list by itself. The next check still sees
    // no items until the tick.
    ASSERT_EQ(errorLines(lateBridge->setAttribute(CString("param"), CString("plugin.test.levels"), true)), "");
    EXPECT_TRUE(late->getItems().isEmpty());
    editor->tick();
    EXPECT_TRUE(late->isReady());
    // The empty item and the manual item come before the parameter's own texts.
    EXPECT_EQ(valueListAudioLinkTexts(late->getItems()), (Texts{"---", "Manual", "L", "H"}));
    // Exactly one change is announced for the fill that made the list ready.
    EXPECT_EQ(log->take(), kChanged);

    // The texts do not depend on the value: nothing to announce.
    writeNumbers(w->collector()->getParam(CString("plugin.test.levels")), {2});
    editor->tick();
    EXPECT_EQ(log->take(), kNothing);
    EXPECT_EQ(valueListAudioLinkTexts(late->getItems()), (Texts{"---", "Manual", "L", "H"}));
}

TEST_F(ValueListAudioLinkTest, CountsGroupsAndValuesRebuildTheList) {
    TestEventLog* outsLog = eventLog("outs-log", "ui.outs", {"values-changed"});
    TestEventLog* currentLog = eventLog("current-log", "ui.current", {"values-changed"});
    TestEventLog* groupsLog = eventLog("groups-log", "ui.groups", {"values-changed"});
    CParamGroupSelector* selector = groupSelector("selector", false);
    CValueListAudio* outs = list("outs", {{"mode", "audio-outs"}});
    CValueListAudio* current = list("current", {{"mode", "audio-curgroup"}, {"group-selector", "ui.selector"}});
    CValueListAudio* groups = list("groups", {{"mode", "audio-groups"}});
    ASSERT_TRUE(outsLog && currentLog && groupsLog && selector && outs && current && groups);
    // The first fill is a change.
    EXPECT_EQ(outsLog->take(), kChanged);
    EXPECT_EQ(currentLog->take(), kChanged);
    EXPECT_EQ(groupsLog->take(), kChanged);
    // The selector starts at group index 0, whose name is "1".
    EXPECT_EQ(valueListAudioLinkTexts(current->getItems()), Texts{"1"});

    // A count event.
    buses(2, 1);
    EXPECT_EQ(valueListAudioLinkTexts(outs->getItems()), Texts{"OUT1"});
    EXPECT_EQ(outsLog->take(), kChanged);
    // The client event count is taken before the call, so the check below proves the unchanged
    // counts were delivered again. Since the outputs list comes out the same, it announces
    // nothing.
    const int countEvents = editor->clientEvents("update-io-channel-counts");
    w->interfaceBase->updateIoChannelCounts(CAudioInterfaceBase::kAllClients);
    editor->tick();
    EXPECT_EQ(editor->clientEvents("update-io-channel-counts"), countEvents + 1);
    EXPECT_EQ(outsLog->take(), kNothing);

    // A group change.
    ASSERT_EQ(errorLines(selector->setAttrInt(CString("group-index"), 2, true)), "");
    EXPECT_EQ(valueListAudioLinkTexts(current->getItems()), Texts{"3"});
    EXPECT_EQ(currentLog->take(), kChanged);
    ASSERT_EQ(errorLines(selector->setAttrInt(CString("group-index"), 2, true)), "");
    EXPECT_EQ(currentLog->take(), kNothing);

    // A value change.
    writeText(groupNames, 2, "Bass");
    editor->tick();
    EXPECT_EQ(valueListAudioLinkTexts(groups->getItems()), (Texts{"1", "2", "Bass", "4", "5", "6", "7", "8"}));
    EXPECT_EQ(groupsLog->take(), kChanged);
    EXPECT_EQ(valueListAudioLinkTexts(current->getItems()), Texts{"Bass"});
    EXPECT_EQ(currentLog->take(), kChanged);
    writeText(groupNames, 2, "Bass");
    editor->tick();
    EXPECT_EQ(groupsLog->take(), kNothing);
    EXPECT_EQ(outsLog->take(), kNothing);
}

TEST_F(ValueListAudioLinkTest, RoutingLabelsDescribeTheRouting) {
    ASSERT_TRUE(bridge("ms-pairs-bridge", "plugin.test.ms-pairs") &&
                bridge("sidechain-bridge", "plugin.test.sidechain") &&
                bridge("sidechain-mute-bridge", "plugin.test.mute") && groupSelector("selector", false));
    // Inputs A, B and C; three internal channels (the grouping's elements).
    buses(3, 2);
    namesThrough({"A", "B", "C"});

    // The defaults put every channel in group 0, with no mid/side pairs, no sidechain source (-1)
    // and no mutes. Each case overrides only what it tests.
    struct Case {
        const char* what;
        const char* mode;
        std::vector<double> routing;  // per input
        Texts items;
        std::vector<double> grouping = {0, 0, 0};
        std::vector<double> pairs = {0, 0, 0};
        std::vector<double> sidechain = {-1, -1, -1};
        std::vector<double> mute = {0, 0, 0};
        Attrs extra = {};
    };
    // Routing holds a channel number per input, with 0 meaning unrouted. For example, {1, 2, 2}
    // sends A to channel 1 and B and C together to channel 2, giving "A" and "(B+C)" with
    // superscripts 1 and 2. {1, 0, 3} leaves only channels 1 and 3 active.
    const Case cases[] = {
        {"inputs alone and joined", "full", {1, 2, 2}, {"A[SUP]1[/SUP]", "(B+C)[SUP]2[/SUP]"}},
        {"a mid/side pair", "full", {1, 2, 0}, {"m(A & B)[SUP]1[/SUP]", "s(A & B)[SUP]2[/SUP]"}, {0, 0, 0}, {1, 1, 0}},
        {"a sidechain", "full", {1, 2, 0}, {"A[SUP]1[/SUP]", "B:sc(A)[SUP]2[/SUP]"}, {0, 0, 0}, {0, 0, 0},
         {-1, 0, -1}},
        {"a sidechain from the channel itself", "full", {1, 2, 0}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}, {0, 0, 0},
         {0, 0, 0}, {-1, 1, -1}},
        {"a sidechain from a channel without inputs", "full", {1, 2, 0}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"},
         {0, 0, 0}, {0, 0, 0}, {-1, 2, -1}},
        {"a pair of three channels", "full", {1, 2, 3}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]", "C[SUP]3[/SUP]"},
         {0, 0, 0}, {1, 1, 1}},
        {"a muted channel", "full", {1, 2, 0}, {"A[SUP]1[/SUP]"}, {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, {0, 1, 0}},
        {"a muted channel, group per channel", "active-group-per-channel", {1, 2, 0}, {"0", "-1", "-1"},
         {0, 0, 0}, {0, 0, 0}, {-1, -1, -1}, {0, 1, 0}},
        {"group per channel outside the group", "active-group-per-channel", {1, 2, 0}, {"-1", "0", "-1"},
         {1, 0, 0}},
        {"first input names", "active-channel-names", {2, 1, 0}, {"B", "A"}},
        {"input labels", "active-in-channel-labels", {0, 0, 3}, {"C;3"}},
        {"active channels", "active-channels", {1, 0, 3}, {"1", "3"}},
        {"groups", "active-groups", {1, 2, 0}, {"1;1", "2;2"}, {1, 0, 0}},
        {"groups, the current one disabled", "active-groups", {1, 2, 0}, {"[N/A]1;1", "2;2"}, {1, 0, 0},
         {0, 0, 0}, {-1, -1, -1}, {0, 0, 0}, {{"routing-label-disable-current", "true"}}},
        {"groups with channels", "active-groups-with-channels", {0, 2, 0}, {"1;1"}, {1, 0, 0}},
        {"channels of the current group", "full", {1, 2, 0}, {"A[SUP]1[/SUP]"}, {0, 1, 0}},
        {"channels of every group", "full", {1, 2, 0}, {"A[SUP]1[/SUP]", "B[SUP]2[/SUP]"}, {0, 1, 0}, {0, 0, 0},
         {-1, -1, -1}, {0, 0, 0}, {{"routing-label-show-all-groups", "true"}}},
        // Channel numbers beyond the channels feed, pair and sidechain nothing.
        {"numbers beyond the channels", "full", {16, 2, 0}, {"B[SUP]2[/SUP]"}, {0, 0, 0}, {16, 16, 0},
         {-1, 16, -1}},
    };
    int i = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All five bridges get three elements each in every case, so nothing from an earlier case
        // carries into the next list's first fill.
        writeThrough("ui.in-routing-bridge", c.routing);
        writeThrough("ui.grouping-bridge", c.grouping);
        writeThrough("ui.ms-pairs-bridge", c.pairs);
        writeThrough("ui.sidechain-bridge", c.sidechain);
        writeThrough("ui.sidechain-mute-bridge", c.mute);
        // Every list here names the selector, which the current-group cases read through
        // group-selector.
        Attrs attrs = {{"mode", "audio-routing-labels"}, {"routing-label-mode", c.mode}, {"group-selector", "ui.selector"}};
        // Extra attributes go after the mode, so a case only adds flags and never replaces the
        // mode.
        attrs.insert(attrs.end(), c.extra.begin(), c.extra.end());
        CValueListAudio* made = list(("routing" + std::to_string(i++)).c_str(), attrs);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(valueListAudioLinkTexts(made->getItems()), c.items);
    }
}

TEST_F(ValueListAudioLinkTest, GroupColoursNeedASwatchList) {
    // Three channels with inputs in groups 0, 1 and 2; the colours are the
    // groups' values of a per-group parameter: 0, 1 and 5.
    buses(3, 2);
    namesThrough({"A", "B", "C"});
    writeThrough("ui.in-routing-bridge", {1, 2, 3});
    writeThrough("ui.grouping-bridge", {0, 1, 2});
    // The per-group parameter gets 0 for group 0, 1 for group 1 and 5 for group 2. These values
    // pick the swatch for each group.
    for (std::int32_t group = 0; group < 3; ++group) writeNumbers(pair, {group < 2 ? double(group) : 5.0}, group);
    ASSERT_TRUE(bridge("colours", uiparamlink::kPair));
    CValueListAudio* groups = list("groups", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "active-groups"}});
    ASSERT_NE(groups, nullptr);
    const Texts plain = {"1;1", "2;2", "3;3"};
    EXPECT_EQ(valueListAudioLinkTexts(groups->getItems()), plain);

    // An active group colour UI param: without a swatch list the fill
    // fails and the items stay.
    std::string error;
    // Adding the colour UI param without a group-color-swatch name fails. The check after it shows
    // the existing items survive the failed fill.
    uiParam(groups, "ui-param-group-color", {{"bridge", "ui.colours"}}, &error);
    EXPECT_EQ(error.substr(0, error.find('\n')),
              "Object name attribute 'group-color-swatch' cannot be empty at ui.groups.");
    EXPECT_EQ(valueListAudioLinkTexts(groups->getItems()), plain);
    // The name is accepted when set, but its type is only checked when the list fills. So
    // onUpdateValues, not setAttribute, reports the list itself as an incompatible swatch source.
    ASSERT_EQ(errorLines(groups->setAttribute(CString("group-color-swatch"), CString("ui.groups"), true)), "");
    error = errorLines(groups->onUpdateValues());
    EXPECT_EQ(error.substr(0, error.find('\n')),
              "Name attribute 'group-color-swatch' refers to object 'ui.groups' ('ui.groups') of incompatible type at "
              "ui.groups.");

    // With swatches: each group's swatch in front, none for an index beyond
    // them.
    ASSERT_TRUE(make<TestSwatches>(editor->ui, "test:value-list-swatches", "swatches", {}));
    ASSERT_EQ(errorLines(groups->setAttribute(CString("group-color-swatch"), CString("ui.swatches"), true)), "");
    ASSERT_EQ(errorLines(groups->onUpdateValues()), "");
    // Group values 0 and 1 pick "Red" and "Green". Value 5 lies beyond the two swatches, so group
    // 3 keeps its plain text.
    EXPECT_EQ(valueListAudioLinkTexts(groups->getItems()), (Texts{"Red 1;1", "Green 2;2", "3;3"}));
}
