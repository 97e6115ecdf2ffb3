// The group controller against the shipped instance: copies and resets of
// the shown group as one titled undo step, and which bridges it takes from
// its children.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Plugin/BindingLinkSupport.h"
#include "UI/Controls/CParamGroupController.h"

using linktest::kToAudio;
using uiparamlink::kDepth;
using wrappertest::numbersOf;
using wrappertest::errorLines;
using wrappertest::writeNumbers;

class ParamGroupControllerLinkTest : public bindinglink::BindingLinkTest {
protected:
    // The bridges "ui.depth" and "ui.freq", the selector "ui.selector" on
    // the group parameter, and groups 0 and 2 of depth and rate apart.
    void SetUp() override {
        BindingLinkTest::SetUp();
        ASSERT_TRUE(bridge("depth", kDepth) && bridge("freq", bindinglink::kFreq));
        ASSERT_TRUE(groupSelector("selector", true));
        writeNumbers(depth, {0.004}, 0);
        writeNumbers(depth, {0.021}, 2);
        writeNumbers(freq, {0.5}, 0);
        writeNumbers(freq, {4.0}, 2);
        // The tick lets the editor take in the values just written before the recorder is cleared,
        // so each test's message counts start at zero.
        editor->tick();
        editor->recorder.clear();
    }

    // A controller "ui.<name>" on the selector and the client, with one
    // child per entry of children.
    CParamGroupController* controller(const char* name, const std::vector<uiparamlink::Attrs>& children,
                                      uiparamlink::Attrs attrs = {}) {
        // These are appended after the caller's attributes, so every controller gets both links;
        // the test without a selector or client overrides one afterwards through setAttribute.
        attrs.push_back({"group-selector", "ui.selector"});
        attrs.push_back({"interface-client", "ui.interface-client"});
        CParamGroupController* made = nullptr;
        CAttrMap map = attrMap(attrs);
        CObject* built = nullptr;
        EXPECT_EQ(errorLines(editor->ui->addChild(&built, CString("ui:param-group-controller"), CString(name),
                                                     false)),
                  "");
        // The cast yields null if the built object is not a group controller; the helper then
        // returns null, so the caller's ASSERT_TRUE fails.
        made = dynamic_cast<CParamGroupController*>(built);
        if (!made) return nullptr;
        // Built as the data-set loader builds it: the children complete
        // before the controller's third pass.
        EXPECT_EQ(errorLines(made->setAttributes(map, false)), "");
        EXPECT_EQ(errorLines(made->init()), "");
        EXPECT_EQ(errorLines(made->initAttrs()), "");
        // Children are named item0, item1 and so on in vector order, and that order is the order
        // of the resulting bridge targets.
        int i = 0;
        for (const uiparamlink::Attrs& child : children)
            make<CObject>(made, "ui:param-data", ("item" + std::to_string(i++)).c_str(), child);
        // The third pass runs only after every child exists, because it collects the bridges from
        // them; without it the controller holds none, as the pending case shows.
        EXPECT_EQ(errorLines(made->initChilds()), "");
        return made;
    }

    // Counts messages sent to the audio side since the recorder was last cleared: undo
    // transactions opened and parameter changes.
    std::vector<double> groupOf(CAudioParam* param, std::int32_t group) { return numbersOf(param, group); }
    int undoOpened() const { return editor->recorder.count(kToAudio, "create-undo-data"); }
    int changes() const { return editor->recorder.count(kToAudio, "change-param"); }

    // Passes the text as the "text" argument of the copy-group-from event. The text is either a
    // bare group number or a "label;number" pair, and the number is 1-based.
    static CError* copy(CObject* c, const char* text) {
        CAttrMap args;
        args.getOrCreate("text")->value.setFromText(CString(text));
        return c->runEvent(CString("copy-group-from"), args);
    }
};

TEST_F(ParamGroupControllerLinkTest, ACopyFillsTheShownGroupAsOneTitledStep) {
    CParamGroupController* c = controller("copier", {{{"bridge", "^^depth"}}, {{"bridge", "ui.freq"}}});
    ASSERT_TRUE(c);
    // One bridge is reached through the relative "^^depth" and one through the full path
    // "ui.freq".
    ASSERT_EQ(c->getBridgeTargets().count(), 2);

    // A text naming no other group does nothing at all.
    for (const char* text : {"1", "Bass;1", "Bass;0", "Bass;x", ""}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(errorLines(copy(c, text)), "");
        EXPECT_EQ(undoOpened(), 0);
        EXPECT_EQ(changes(), 0);
    }

    // "Bass;3" names group index 2, which is copied into the shown group 0. The entry title uses
    // 1-based numbers, so it reads "Group 3 to 1".
    ASSERT_EQ(errorLines(copy(c, "Bass;3")), "");
    EXPECT_EQ(groupOf(depth, 0), groupOf(depth, 2));
    EXPECT_EQ(groupOf(freq, 0), groupOf(freq, 2));
    EXPECT_EQ(groupOf(depth, 0), std::vector<double>{0.021});
    EXPECT_EQ(entries(), std::vector<std::string>{"Group 3 to 1 copy"});

    // With a title, into the group the selector shows now.
    ASSERT_EQ(errorLines(c->setAttribute(CString("title"), CString("Chorus"), true)), "");
    // Group index 4 is now shown (5 in the title). The bare text "7" names index 6, and the
    // controller's title is appended in parentheses.
    writeNumbers(groupSel, {4});
    editor->tick();
    ASSERT_EQ(errorLines(copy(c, "7")), "");
    EXPECT_EQ(entries(), (std::vector<std::string>{"Group 3 to 1 copy", "Group 7 to 5 copy (Chorus)"}));
}

TEST_F(ParamGroupControllerLinkTest, AResetRestoresTheShownGroupAsOneTitledStep) {
    CParamGroupController* untitled = controller("untitled", {{{"bridge", "ui.depth"}}, {{"bridge", "ui.freq"}}});
    CParamGroupController* titled = controller("titled", {{{"bridge", "ui.depth"}}}, {{"title", "Delay"}});
    ASSERT_TRUE(untitled && titled);

    // The titled controller has only a depth child, so it resets depth in group 0 to 0.010 and
    // leaves freq and group 2 untouched.
    ASSERT_EQ(errorLines(titled->runEvent(CString("reset-group"))), "");
    EXPECT_EQ(groupOf(depth, 0), std::vector<double>{0.010});
    EXPECT_EQ(groupOf(freq, 0), std::vector<double>{0.5});
    EXPECT_EQ(groupOf(depth, 2), std::vector<double>{0.021});
    writeNumbers(depth, {0.004}, 0);
    // The untitled controller resets both of its bridges: depth back to 0.010 and freq to 1.0.
    ASSERT_EQ(errorLines(untitled->runEvent(CString("reset-group"))), "");
    EXPECT_EQ(groupOf(depth, 0), std::vector<double>{0.010});
    EXPECT_EQ(groupOf(freq, 0), std::vector<double>{1.0});
    EXPECT_EQ(entries(), (std::vector<std::string>{"Delay (1) reset", "Group 1 reset"}));
}

TEST_F(ParamGroupControllerLinkTest, TheBridgesComeFromTheChildren) {
    // A controller still in construction (no third pass yet) holds nothing.
    CObject* pendingObject = nullptr;
    ASSERT_EQ(errorLines(editor->ui->addChild(&pendingObject, CString("ui:param-group-controller"),
                                                 CString("pending"), false)),
              "");
    auto* pending = dynamic_cast<CParamGroupController*>(pendingObject);
    ASSERT_TRUE(pending);
    // This child is added without the third pass ever running.
    make<CObject>(pending, "ui:param-data", "item", {{"bridge", "ui.freq"}});
    EXPECT_EQ(pending->getBridgeTargets().count(), 0);

    CParamGroupController* base = controller("base", {{{"bridge", "ui.freq"}}});
    ASSERT_TRUE(base);
    struct Case {
        const char* name;
        std::vector<uiparamlink::Attrs> children;
        std::vector<std::string> paths;
    };
    // The cases show what each child gives. A child with both a bridge and an object gives only
    // its bridge. An object naming a finished controller gives that controller's bridges, in child
    // order. An object naming a pending controller, or one that is not a controller, gives
    // nothing, and so does a child with only a title. Duplicate bridges are kept.
    const Case cases[] = {
        {"both", {{{"bridge", "ui.depth"}, {"object", "ui.base"}}}, {"ui.depth"}},
        {"object", {{{"object", "ui.base"}}, {{"bridge", "ui.depth"}}}, {"ui.freq", "ui.depth"}},
        {"pending", {{{"object", "ui.pending"}}}, {}},
        {"no-controller", {{{"object", "ui.depth"}}, {{"title", "x"}}}, {}},
        {"twice", {{{"bridge", "ui.depth"}}, {{"bridge", "^^depth"}}}, {"ui.depth", "ui.depth"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CParamGroupController* c = controller(k.name, k.children);
        ASSERT_TRUE(c);
        std::vector<std::string> paths;
        for (int i = 0; i < c->getBridgeTargets().count(); ++i)
            paths.push_back(wrappertest::toStd(c->getBridgeTargets()[i].getTargetName()));
        EXPECT_EQ(paths, k.paths);
    }

    // Two children naming one bridge: the copy reaches it twice.
    editor->recorder.clear();
    // Copying group 3 into group 1 sends one change per duplicate entry, and both write the same
    // value, 0.021.
    ASSERT_EQ(errorLines(copy(editor->ui->findChild(CString("twice")), "3")), "");
    EXPECT_EQ(changes(), 2);
    EXPECT_EQ(groupOf(depth, 0), std::vector<double>{0.021});
    CObject::destroy(pending);
}

TEST_F(ParamGroupControllerLinkTest, WithoutSelectorOrClientNothingHappens) {
    uiparamlink::LogLines log;
    for (const char* missing : {"group-selector", "interface-client"}) {
        SCOPED_TRACE(missing);
        CParamGroupController* c = controller(missing, {{{"bridge", "ui.depth"}}});
        ASSERT_TRUE(c);
        // The link is replaced by a path that names no object, so the controller is left with no
        // selector, or no client.
        ASSERT_EQ(errorLines(c->setAttribute(CString(missing), CString("ui.nothing"), true)), "");
        ASSERT_EQ(errorLines(copy(c, "3")), "");
        ASSERT_EQ(errorLines(c->runEvent(CString("reset-group"))), "");
        EXPECT_EQ(undoOpened(), 0);
        EXPECT_EQ(changes(), 0);
    }
    // Depth in group 0 still holds SetUp's 0.004, and no history entry was made.
    EXPECT_EQ(groupOf(depth, 0), std::vector<double>{0.004});
    EXPECT_TRUE(entries().empty());
}
