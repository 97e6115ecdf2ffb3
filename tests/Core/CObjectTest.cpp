/*
 * Tests the life of a CObject: creation by tag, falling back to a plain CObject with a log line
 * for unknown tags; indexed child names; removal; the three init passes with queued attribute
 * handlers; a refused child; freezing without a shared object; destroy order; serials; and the
 * release-child-bridged handler. CTestRecorder appends every pass, link release, handler run and
 * deletion to gSteps, so tests compare exact sequences. The fixture registers the test creators
 * and clears gSteps before each test. setInt stands in for attribute setting: it stores the value
 * and then either runs the handler or queues it, depending on runNow.
 */
#include "Core/CObject.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "Core/CObjectTree.h"
#include "ObjectTestSupport.h"

namespace {

// Every step of an object's life, as "<step> <name>".
std::vector<std::string> gSteps;

// Records its passes, links, children and deletion; "attr-order" handlers
// record themselves too.
class CTestRecorder : public CObject {
    TRV_OBJECT_CLASS(CTestRecorder, CObject)
public:
    // Runs last in destroy, after the object's own subtree is gone, which puts "delete p" at the
    // end of the expected order.
    ~CTestRecorder() override { record("delete"); }
    // Each pass records itself before calling the base, so its step comes before the handlers the
    // base runs, as in "initAttrs r" before "attr c=3".
    CError* init() override {
        record("init");
        return CObject::init();
    }
    CError* initAttrs() override {
        record("initAttrs");
        return CObject::initAttrs();
    }
    CError* initChilds() override {
        record("initChilds");
        return CObject::initChilds();
    }
    void releaseLinks() override {
        record("release");
        CObject::releaseLinks();
    }
    // Bound to "a", "b" and "c" below; any other attribute name, such as "unbound", runs no
    // handler and records nothing.
    virtual CError* attrA(const CAttrValue& v) { return recordAttr("a", v); }
    virtual CError* attrB(const CAttrValue& v) { return recordAttr("b", v); }
    virtual CError* attrC(const CAttrValue& v) { return recordAttr("c", v); }

private:
    void record(const char* step) { gSteps.push_back(std::string(step) + " " + utf8(getName())); }
    CError* recordAttr(const char* name, const CAttrValue& v) {
        gSteps.push_back(std::string("attr ") + name + "=" + utf8(v.getText()));
        // The value "fail" makes the handler return an error, which stops a run of queued
        // handlers.
        if (v.getText().equals("fail")) return TRV_ERROR("@trvstr_CTestRecorder_attr_Fail Failed.");
        return nullptr;
    }
};

TRV_CLASS_INFO_BEGIN(CTestRecorder)
    TRV_BIND_ATTR("a", attrA);
    TRV_BIND_ATTR("b", attrB);
    TRV_BIND_ATTR("c", attrC);
TRV_CLASS_INFO_END

// Refuses children whose name starts with "bad".
class CTestPicky : public CObject {
    TRV_OBJECT_CLASS(CTestPicky, CObject)
public:
    // rfind with start 0 is a prefix test; the error carries the parent's full name as its
    // context.
    CError* onAddChild(CObject* child) override {
        if (utf8(child->getName()).rfind("bad", 0) == 0)
            return TRV_ERROR_CTX(getFullName(), "@trvstr_CTestPicky_onAddChild_Refused Refused.");
        return nullptr;
    }
};
TRV_CLASS_INFO_BEGIN(CTestPicky)
TRV_CLASS_INFO_END

const CCreatorTableEntry kObjectTestCreators[] = {
    creatorRow<CTestRecorder>("test:object-recorder"),
    creatorRow<CTestPicky>("test:object-picky"),
    {"test:object-plain", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

class CObjectTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kObjectTestCreators);
        gSteps.clear();
    }
    // Sets an attribute's value and runs or queues its handler, as setting
    // attributes does.
    static CError* setInt(CObject* object, const char* name, const char* text, bool runNow) {
        // getOrCreate makes the attribute node on first use, and later calls overwrite its value.
        CAttrMap::Node* node = object->attributes().getOrCreate(name);
        node->value.setFromText(CString(text));
        // runNow false only queues the handler; it runs at the next pass or flush.
        return object->runAttrHandler(node->key, node->value, runNow);
    }
};

TEST_F(CObjectTest, CreatesByTagAndLogsUnknownTags) {
    struct Case {
        const char* tag;
        const char* name;
        bool recorder;
        const char* log;  // expected line, "" for none
    };
    // An unknown tag yields a plain CObject and one log line ending in the parent's context " //
    // top"; "template" and "content" also yield plain objects but log nothing.
    const Case cases[] = {
        {"test:object-recorder", "rec", true, ""},
        {"test:no-such-class", "plain", false, "Creating CObject 'plain' (tag 'test:no-such-class') // top"},
        {"template", "t", false, ""},
        {"content", "c", false, ""},
    };
    CObject* top = makeChild(root, "test:no-such-class", "top");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        LogCapture log;
        // addOnly attaches the child without running the passes, which is why its state is still
        // kStateNew.
        CObject* child = addOnly(top, c.tag, c.name);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(dynamic_cast<CTestRecorder*>(child) != nullptr, c.recorder);
        if (!c.recorder) {
            EXPECT_EQ(typeid(*child), typeid(CObject));
        }
        EXPECT_EQ(utf8(child->getTag()), c.tag);
        EXPECT_EQ(child->getState(), CObject::kStateNew);
        EXPECT_EQ(child->getParent(), top);
        EXPECT_EQ(child->getRoot(), root);
        EXPECT_EQ(child->getTree(), root->getTree());
        if (*c.log) {
            EXPECT_EQ(log.lines, std::vector<std::string>{c.log});
        } else {
            EXPECT_TRUE(log.lines.empty());
        }
        if (!c.recorder) {
            // A plain object uses the class info shared by plain CObjects, not a table of its own.
            EXPECT_EQ(child->getClassEventTable(), &CClassRegistry::plainClassInfo().events);
        }
    }
    // Without a run-time template of that name the tag itself is created.
    CObject* viaTemplate = nullptr;
    ASSERT_EQ(takeErrorText(top->addChild(&viaTemplate, CString("test:object-recorder"), CString("t2"), true)), "");
    EXPECT_NE(dynamic_cast<CTestRecorder*>(viaTemplate), nullptr);
    EXPECT_EQ(viaTemplate->getTemplateSource(), nullptr);

    // A child of a root logs no context.
    LogCapture log;
    addOnly(root, "test:no-such-class", "x");
    // A parent that is a root has an empty full name, so the log line has no " // " context.
    EXPECT_EQ(log.lines, std::vector<std::string>{"Creating CObject 'x' (tag 'test:no-such-class')"});
}

TEST_F(CObjectTest, NamesChildrenWithIndices) {
    CObject* a = makeChild(root, "test:object-plain", "a");
    CObject* b = makeChild(a, "test:object-plain", "b");
    ASSERT_EQ(utf8(a->getFullName()), "a");  // child of a root: no leading "."
    ASSERT_EQ(utf8(b->getFullName()), "a.b");
    struct Case {
        const char* requested;
        const char* fullName;
    };
    // Traced in order: a second and third "item" take #1 and #2; "item#5" is free, but the second
    // request gets #6; "item#0" is taken by the bare "item" and gets #7; "x#abc" and "y#0" drop
    // their suffix; "z#-2" is kept; the second "w#2147483647" gets the bare "w" rather than an
    // index past 2147483647.
    const Case cases[] = {
        {"item", "a.b.item"},     {"item", "a.b.item#1"},    {"item", "a.b.item#2"},
        {"item#5", "a.b.item#5"}, {"item#5", "a.b.item#6"},  {"item#0", "a.b.item#7"},
        {"x#abc", "a.b.x"},       {"y#0", "a.b.y"},          {"y#3", "a.b.y#3"},
        {"z#-2", "a.b.z#-2"},     {"w#2147483647", "a.b.w#2147483647"}, {"w#2147483647", "a.b.w"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        CObject* child = addOnly(b, "test:object-plain", c.requested);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(utf8(child->getFullName()), c.fullName);
        // substr(4) strips the four characters of "a.b.", leaving the child's own name.
        EXPECT_EQ(utf8(child->getName()), std::string(c.fullName).substr(4));
        EXPECT_EQ(child->attributes().findAttr("full-name")->kind(), CAttrValue::kString);
    }
    EXPECT_EQ(b->getChildCount(), 12);
    // The fourth child added is "item#5", so position 3 and the lookup of index 5 give the same
    // object.
    EXPECT_EQ(b->getChild(3), b->findChildByIndex(CString("item"), 5));
    // A name that reads as a number is still a full name.
    CObject* numeric = addOnly(root, "test:object-plain", "7");
    // The name "7" is stored as an integer attribute but still reads back as the full name "7".
    EXPECT_EQ(numeric->attributes().findAttr("full-name")->kind(), CAttrValue::kInt);
    EXPECT_EQ(utf8(numeric->getFullName()), "7");
}

TEST_F(CObjectTest, RemovingChildKeepsOtherNames) {
    CObject* p = makeChild(root, "test:object-plain", "p");
    CObject* item0 = addOnly(p, "test:object-plain", "item");
    CObject* item1 = addOnly(p, "test:object-plain", "item");
    CObject* item2 = addOnly(p, "test:object-plain", "item");
    CObject* solo = addOnly(p, "test:object-plain", "solo");

    // Destroying item1 leaves the other indices as they were, so index 1 becomes a gap.
    CObject::destroy(item1);
    EXPECT_EQ(p->findChildByIndex(CString("item"), 0), item0);
    EXPECT_EQ(p->findChildByIndex(CString("item"), 1), nullptr);
    EXPECT_EQ(p->findChildByIndex(CString("item"), 2), item2);
    ASSERT_EQ(p->getChildCount(), 3);
    EXPECT_EQ(p->getChild(1), item2);  // later entries moved down

    p->removeChild(solo);  // unfiled but not destroyed: the parent stays set
    EXPECT_EQ(p->findChildByIndex(CString("solo"), 0), nullptr);
    EXPECT_EQ(solo->getParent(), p);
    // removeChild freed the base name, so the new child gets the bare "solo" rather than "solo#1".
    EXPECT_EQ(utf8(addOnly(p, "test:object-plain", "solo")->getFullName()), "p.solo");  // base name was freed
    CObject::destroy(solo);  // its removal must not unfile the new "solo"
    EXPECT_NE(p->findChildByIndex(CString("solo"), 0), nullptr);
}

// The passes set the states; handlers queued before the second pass run in
// it, the most recently queued first, each once with its latest value.
TEST_F(CObjectTest, PassesRunQueuedHandlers) {
    CObject* object = addOnly(root, "test:object-recorder", "r");
    ASSERT_EQ(takeErrorText(setInt(object, "a", "1", false)), "");
    ASSERT_EQ(takeErrorText(setInt(object, "b", "2", false)), "");
    ASSERT_EQ(takeErrorText(setInt(object, "c", "3", false)), "");
    ASSERT_EQ(takeErrorText(setInt(object, "a", "4", false)), "");
    ASSERT_EQ(takeErrorText(setInt(object, "unbound", "5", false)), "");
    EXPECT_EQ(gSteps, std::vector<std::string>{});

    ASSERT_EQ(takeErrorText(object->init()), "");
    EXPECT_EQ(object->getState(), CObject::kStateInit);
    ASSERT_EQ(takeErrorText(object->initAttrs()), "");
    EXPECT_EQ(object->getState(), CObject::kStateInitAttrs);
    ASSERT_EQ(takeErrorText(object->initChilds()), "");
    EXPECT_EQ(object->getState(), CObject::kStateInitChilds);
    EXPECT_FALSE(object->isReadOnly());
    // c, b, a: the handler for a runs in the place of its first queueing but with its latest
    // value, 4; "unbound" adds nothing.
    EXPECT_EQ(gSteps, (std::vector<std::string>{"init r", "initAttrs r", "attr c=3", "attr b=2", "attr a=4",
                                                "initChilds r"}));

    // After the passes handlers run at once.
    gSteps.clear();
    ASSERT_EQ(takeErrorText(setInt(object, "b", "6", true)), "");
    EXPECT_EQ(gSteps, std::vector<std::string>{"attr b=6"});
}

// A failing queued handler stops the run with frames; the rest lose their
// place and are queued again by the next set.
TEST_F(CObjectTest, FailingQueuedHandlerStopsRun) {
    CObject* object = addOnly(root, "test:object-recorder", "r");
    setInt(object, "a", "1", false);
    setInt(object, "b", "fail", false);
    setInt(object, "c", "3", false);
    // initAttrs is called without init, so the failure leaves the state at kStateNew; the run
    // stops at b, and a with value 1 never runs.
    std::string text = takeErrorText(object->initAttrs());
    EXPECT_EQ(text.substr(0, text.find('\n')), "Failed.");
    EXPECT_NE(text.find(") // r"), std::string::npos) << text;
    EXPECT_EQ(object->getState(), CObject::kStateNew);
    EXPECT_EQ(gSteps, (std::vector<std::string>{"initAttrs r", "attr c=3", "attr b=fail"}));

    gSteps.clear();
    setInt(object, "a", "7", false);
    // Only the newly queued a runs; the entries dropped by the failed run are not kept.
    EXPECT_EQ(takeErrorText(object->flushPendingAttrs()), "");
    EXPECT_EQ(gSteps, std::vector<std::string>{"attr a=7"});
}

TEST_F(CObjectTest, OnAddChildFailureKeepsChildLinked) {
    CObject* picky = makeChild(root, "test:object-picky", "picky");
    CObject* child = nullptr;
    // The refusal comes after the child is attached, so out is set and the child stays under picky
    // with its name.
    std::string text = takeErrorText(picky->addChild(&child, CString("test:object-plain"), CString("bad"), false));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Refused.");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(picky->getChildCount(), 1);
    EXPECT_EQ(utf8(child->getFullName()), "picky.bad");
}

// Without a registered shared object the third pass freezes the object,
// and a frozen object refuses children.
TEST_F(CObjectTest, ThirdPassWithoutSharedObjectMakesReadOnly) {
    unregisterShared();
    CObject* frozen = makeChild(root, "test:object-plain", "frozen");
    EXPECT_TRUE(frozen->isReadOnly());
    CObject* out = nullptr;
    std::string text = takeErrorText(frozen->addChild(&out, CString("test:object-plain"), CString("kid"), false));
    // The first line must match exactly; the rest is compared with itself, so only its frame is
    // checked below.
    EXPECT_EQ(text, "Error adding child to read-only object.\n" + text.substr(text.find('\n') + 1));
    EXPECT_NE(text.find(") // frozen"), std::string::npos) << text;
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(frozen->getChildCount(), 0);
}

// destroy: links released first, then the children from the last to the
// first (each with its own subtree), then the object is detached and deleted.
TEST_F(CObjectTest, DestroysSubtreeLastChildFirst) {
    CObject* p = makeChild(root, "test:object-recorder", "p");
    CObject* c1 = makeChild(p, "test:object-recorder", "c1");
    makeChild(c1, "test:object-recorder", "g");
    makeChild(p, "test:object-recorder", "c2");
    EXPECT_EQ(gSteps, (std::vector<std::string>{"init p", "initAttrs p", "initChilds p", "init c1", "initAttrs c1",
                                                "initChilds c1", "init g", "initAttrs g", "initChilds g", "init c2",
                                                "initAttrs c2", "initChilds c2"}));
    gSteps.clear();

    CObject::destroy(p);
    // The parent's links are released first; then each child from the last is released, its
    // subtree is destroyed and it is deleted; p is deleted last.
    EXPECT_EQ(gSteps, (std::vector<std::string>{"release p", "release c2", "delete c2", "release c1", "release g",
                                                "delete g", "delete c1", "delete p"}));
    EXPECT_EQ(root->getChildCount(), 0);
    EXPECT_EQ(root->findChildByIndex(CString("p"), 0), nullptr);
}

TEST_F(CObjectTest, DestroysLargeFamilies) {
    CObject* p = makeChild(root, "test:object-recorder", "p");
    for (int i = 0; i < 20; ++i) addOnly(p, "test:object-recorder", "k");
    gSteps.clear();
    CObject::destroy(p);
    // 42 steps = "release p" + 20 × ("release" + "delete") + "delete p"; step 1 is the last child
    // k#19 and step 40 is the first child k, deleted just before p.
    ASSERT_EQ(gSteps.size(), 42u);
    EXPECT_EQ(gSteps[1], "release k#19");
    EXPECT_EQ(gSteps[40], "delete k");
    // A null object is accepted and nothing happens.
    CObject::destroy(nullptr);
}

TEST_F(CObjectTest, SerialsComeFromTheTree) {
    CObject* a = makeChild(root, "test:object-plain", "a");
    CObject* b = makeChild(a, "test:object-plain", "b");
    EXPECT_EQ(root->getSerial(), 0u);
    EXPECT_EQ(a->getSerial(), 1u);
    EXPECT_EQ(b->getSerial(), 2u);
    CObject::destroy(a);
    // Serials come from a counter in the tree and are not reused: after a (1) is destroyed, the
    // new a gets 3.
    EXPECT_EQ(makeChild(root, "test:object-plain", "a")->getSerial(), 3u);

    // The shared tree has no tree record.
    CObject* s = makeChild(shared, "test:object-plain", "s");
    EXPECT_EQ(shared->getSerial(), CObject::kNoSerial);
    EXPECT_EQ(s->getSerial(), CObject::kNoSerial);
    EXPECT_EQ(s->getTree(), nullptr);
    EXPECT_EQ(s->getRoot(), shared);
}

TEST_F(CObjectTest, ReleaseChildBridgedIgnoresMissingSender) {
    CObject* p = makeChild(root, "test:object-plain", "p");
    // The handler is found by name in the class event table and called directly with an argument
    // map.
    const CEventHandler* handler = p->getClassEventTable()->lookup(CString("release-child-bridged"));
    ASSERT_NE(handler, nullptr);
    CAttrMap noSender;
    // A missing sender and a sender that names no existing object both return no error and remove
    // nothing.
    EXPECT_EQ(handler->handlerArgs(p, noSender), nullptr);
    CAttrMap gone;
    gone.getOrCreate("sender")->value.setFromText(CString("p.gone"));
    EXPECT_EQ(handler->handlerArgs(p, gone), nullptr);
    EXPECT_EQ(p->getChildCount(), 0);
}

}  // namespace
