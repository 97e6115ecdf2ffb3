// Setting attributes (brace references, handlers, raw forms) and typed
// attribute access of CObject.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CObject.h"
#include "ObjectTestSupport.h"

namespace {

std::vector<std::string> gAttrCalls;

// Records each run of its handlers as "name=text"; a value "fail" fails.
class CTestAttrRecorder : public CObject {
    TRV_OBJECT_CLASS(CTestAttrRecorder, CObject)
public:
    virtual CError* attrA(const CAttrValue& v) { return record("a", v); }
    virtual CError* attrB(const CAttrValue& v) { return record("b", v); }
    virtual CError* attrC(const CAttrValue& v) { return record("c", v); }

private:
    CError* record(const char* name, const CAttrValue& v) {
        gAttrCalls.push_back(std::string(name) + "=" + utf8(v.getText()));
        if (v.getText().equals("fail")) return TRV_ERROR("@trvstr_CTestAttrRecorder_attr_Fail Handler failed.");
        return nullptr;
    }
};
TRV_CLASS_INFO_BEGIN(CTestAttrRecorder)
    TRV_BIND_ATTR("a", attrA);
    TRV_BIND_ATTR("b", attrB);
    TRV_BIND_ATTR("c", attrC);
TRV_CLASS_INFO_END

const CCreatorTableEntry kObjectAttrsTestCreators[] = {
    creatorRow<CTestAttrRecorder>("test:objattrs-recorder"),
    {"test:objattrs-plain", &CObject::create, &CObject::initClassInfo},
    TRV_CREATOR_END,
};

const char* kindName(CAttrValue::Kind kind) {
    static const char* const names[] = {"bool", "real", "int", "string", "pointer", "empty"};
    return names[kind];
}

class CObjectAttrsTest : public ObjectTestFixture {
protected:
    void SetUp() override {
        ObjectTestFixture::SetUp();
        registerTestCreators(kObjectAttrsTestCreators);
        gAttrCalls.clear();
    }
    static void set(CObject* object, const char* name, const char* text) {
        EXPECT_EQ(takeErrorText(object->setAttribute(CString(name), CString(text), true)), "") << name;
    }
    static void setRaw(CObject* object, const char* name, const char* text) {
        EXPECT_EQ(takeErrorText(object->setAttributeRaw(CString(name), CString(text), true)), "") << name;
    }
    static const CAttrValue* value(CObject* object, const char* name) { return object->attributes().findAttr(name); }
};

// The reference forms, with defaults, ancestors, paths, nesting and the
// text forms of typed values.
TEST_F(CObjectAttrsTest, ExpandsBraceReferences) {
    // root(color) > panel(title, label, w, ratio, ptr) > knob(label, ...)
    //             > other(title, mode)
    CObject* panel = makeChild(root, "test:objattrs-plain", "panel");
    CObject* knob = makeChild(panel, "test:objattrs-plain", "knob");
    CObject* other = makeChild(root, "test:objattrs-plain", "other");
    set(root, "color", "red");
    set(panel, "title", "Panel");
    set(panel, "label", "P");
    set(panel, "w", "12");
    int pointee = 0;
    ASSERT_EQ(takeErrorText(panel->setAttrDouble(CString("ratio"), 0.25, true)), "");
    ASSERT_EQ(takeErrorText(panel->setAttrPtr(CString("ptr"), &pointee, true)), "");
    set(other, "title", "Other");
    set(other, "mode", "fast");
    set(knob, "label", "K");
    set(knob, "target", "other");
    set(knob, "ref", "label");
    setRaw(knob, "indirect", "{label}");

    struct Case {
        const char* name;
        const char* text;
        const char* expected;
        CAttrValue::Kind kind;
    };
    const Case cases[] = {
        {"x", "{label}", "K", CAttrValue::kString},            // own
        {"x", "{title}", "Panel", CAttrValue::kString},        // nearest ancestor
        {"x", "{color}", "red", CAttrValue::kString},          // the root
        {"x", "{a}", "", CAttrValue::kEmpty},                  // nobody has it
        {"x", "{a}.x", ".x", CAttrValue::kString},
        {"x", "{a?5}", "5", CAttrValue::kInt},                 // default, parsed
        {"x", "{a?}", "", CAttrValue::kEmpty},
        {"flag", "{?false}", "false", CAttrValue::kBool},      // the attribute being set
        {"title", "{}", "Panel", CAttrValue::kString},
        {"label", "{}", "K", CAttrValue::kString},             // the own old value
        {"x", "{@title}", "", CAttrValue::kEmpty},             // self only
        {"x", "{@label}", "K", CAttrValue::kString},
        {"x", "{@/^ title}", "Panel", CAttrValue::kString},    // that object only
        {"x", "{@/^ color}", "", CAttrValue::kEmpty},
        {"x", "{/^ color}", "red", CAttrValue::kString},       // that object, then its ancestors
        {"x", "{/other title}", "Other", CAttrValue::kString}, // from the root
        {"x", "{/nothing.here x?d}", "d", CAttrValue::kString},
        {"x", "{/^ subtitle?Untitled}", "Untitled", CAttrValue::kString},
        {"title", "{/^?Fallback}", "Panel", CAttrValue::kString},
        {"mode", "{/^?Fallback}", "Fallback", CAttrValue::kString},
        {"mode", "{/other}", "fast", CAttrValue::kString},
        {"x", "{x", "{x", CAttrValue::kString},                // no expansion at all
        {"x", "{a} {", "{a} {", CAttrValue::kString},
        {"x", "{label}-{title}", "K-Panel", CAttrValue::kString},
        {"x", "{w}", "12", CAttrValue::kInt},
        {"x", "{w}px", "12px", CAttrValue::kString},
        {"x", "{ratio}", "0.2500", CAttrValue::kString},       // reals: four decimals
        {"x", "{ptr}", "", CAttrValue::kEmpty},                // pointers: nothing
        {"x", "{ptr?d}", "", CAttrValue::kEmpty},              // found, so no default
        {"x", "{/{target} title}", "Other", CAttrValue::kString},  // inner first
        {"x", "{{ref}}", "K", CAttrValue::kString},
        {"x", "{indirect}", "K", CAttrValue::kString},         // inserted text is scanned again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " <- " + c.text);
        CObject* target = knob;
        // Cases that set "title", "label" or "mode" work on a fresh object so
        // that the own old value is the one set up here.
        CObject* fresh = nullptr;
        if (!std::string(c.name).compare("title") || !std::string(c.name).compare("mode")) {
            fresh = makeChild(panel, "test:objattrs-plain", "fresh");
            target = fresh;
        }
        set(target, c.name, c.text);
        const CAttrValue* v = value(target, c.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(utf8(v->getText()), c.expected);
        EXPECT_STREQ(kindName(v->kind()), kindName(c.kind));
        CObject::destroy(fresh);
    }
}

// A typed string value is expanded; without a replaced reference it is
// copied and stays a string, even when it reads like a number.
TEST_F(CObjectAttrsTest, SetsTypedValues) {
    CObject* object = makeChild(root, "test:objattrs-plain", "o");
    set(root, "n", "7");
    struct Case {
        const char* text;
        const char* expected;
        CAttrValue::Kind kind;
    };
    const Case cases[] = {
        {"12", "12", CAttrValue::kString},
        {"{x", "{x", CAttrValue::kString},
        {"{n}", "7", CAttrValue::kInt},
        {"{missing?true}", "true", CAttrValue::kBool},
        {"{missing}", "", CAttrValue::kEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CAttrValue source;
        source.setText(CString(c.text));
        ASSERT_EQ(takeErrorText(object->setAttribute(CString("v"), source, true)), "");
        EXPECT_EQ(utf8(value(object, "v")->getText()), c.expected);
        EXPECT_STREQ(kindName(value(object, "v")->kind()), kindName(c.kind));
    }
    CAttrValue real;
    real.setReal(2.5);
    ASSERT_EQ(takeErrorText(object->setAttribute(CString("v"), real, true)), "");
    EXPECT_EQ(value(object, "v")->kind(), CAttrValue::kReal);
    EXPECT_EQ(object->getAttrDouble("v"), 2.5);
}

// Handlers run on every set (also unchanged ones); queued ones run in the
// second pass, most recently queued first, each once with its latest value.
TEST_F(CObjectAttrsTest, RunsOrQueuesHandlers) {
    CObject* object = addOnly(root, "test:objattrs-recorder", "r");
    for (const char* name : {"a", "b", "c", "a"})
        ASSERT_EQ(takeErrorText(object->setAttribute(CString(name), CString(name[0] == 'a' ? "2" : "1"), false)), "");
    EXPECT_TRUE(gAttrCalls.empty());
    ASSERT_EQ(takeErrorText(runPasses(object)), "");
    EXPECT_EQ(gAttrCalls, (std::vector<std::string>{"c=1", "b=1", "a=2"}));

    gAttrCalls.clear();
    set(object, "a", "2");
    set(object, "a", "2");
    EXPECT_EQ(gAttrCalls, (std::vector<std::string>{"a=2", "a=2"}));

    // A queue filled after the passes waits for a flush.
    gAttrCalls.clear();
    ASSERT_EQ(takeErrorText(object->setAttribute(CString("b"), CString("3"), false)), "");
    EXPECT_TRUE(gAttrCalls.empty());
    ASSERT_EQ(takeErrorText(object->flushPendingAttrs()), "");
    EXPECT_EQ(gAttrCalls, std::vector<std::string>{"b=3"});
}

// A map is applied in key order (so "b" sees the new "a"), handlers queued;
// flush runs them, most recently queued first.
TEST_F(CObjectAttrsTest, SetsMapsInKeyOrder) {
    CObject* object = makeChild(root, "test:objattrs-recorder", "r");
    set(object, "a", "old");
    gAttrCalls.clear();
    CAttrMap map;
    map.getOrCreate("b")->value.setFromText(CString("{a}"));
    map.getOrCreate("a")->value.setFromText(CString("new"));
    ASSERT_EQ(takeErrorText(object->setAttributes(map, false)), "");
    EXPECT_TRUE(gAttrCalls.empty());
    EXPECT_EQ(utf8(object->getAttrStr("b")), "new");
    ASSERT_EQ(takeErrorText(object->setAttributes(map, true)), "");
    EXPECT_EQ(gAttrCalls, (std::vector<std::string>{"b=new", "a=new"}));
}

// Handler failures come back with frames of the object; a failing entry
// of a map stops the walk.
TEST_F(CObjectAttrsTest, ReportsHandlerFailures) {
    CObject* object = makeChild(root, "test:objattrs-recorder", "r");
    std::string text = takeErrorText(object->setAttribute(CString("a"), CString("fail"), true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Handler failed.");
    EXPECT_NE(text.find(") // r"), std::string::npos) << text;

    text = takeErrorText(object->setAttrInt(CString("b"), 0, true));
    EXPECT_EQ(text, "");
    CAttrMap map;
    map.getOrCreate("a")->value.setFromText(CString("fail"));
    map.getOrCreate("c")->value.setFromText(CString("1"));
    gAttrCalls.clear();
    text = takeErrorText(object->setAttributes(map, true));
    EXPECT_EQ(text.substr(0, text.find('\n')), "Handler failed.");
    EXPECT_EQ(gAttrCalls, (std::vector<std::string>{"c=1", "a=fail"}));
}

// A read-only object or an empty name ignores every set without an error.
TEST_F(CObjectAttrsTest, IgnoresSetsOnReadOnlyObjects) {
    CObject* object = makeChild(root, "test:objattrs-recorder", "r");
    ASSERT_EQ(takeErrorText(object->setAttribute(CString(""), CString("x"), true)), "");
    unregisterShared();
    CObject* frozen = makeChild(root, "test:objattrs-recorder", "frozen");
    ASSERT_TRUE(frozen->isReadOnly());
    const int before = frozen->attributes().count();
    CAttrMap map;
    map.getOrCreate("a")->value.setFromText(CString("1"));
    EXPECT_EQ(takeErrorText(frozen->setAttribute(CString("a"), CString("1"), true)), "");
    EXPECT_EQ(takeErrorText(frozen->setAttributeRaw(CString("a"), CString("1"), true)), "");
    EXPECT_EQ(takeErrorText(frozen->setAttrInt(CString("a"), 1, true)), "");
    EXPECT_EQ(takeErrorText(frozen->setAttrDouble(CString("a"), 1.0, true)), "");
    EXPECT_EQ(takeErrorText(frozen->setAttributes(map, true)), "");
    EXPECT_EQ(frozen->attributes().count(), before);
    EXPECT_EQ(object->attributes().findAttr(""), nullptr);
    EXPECT_TRUE(gAttrCalls.empty());
}

// A stored text that refers to itself, directly or by growing, ends with
// its remainder unexpanded and a log line, not in an endless loop.
TEST_F(CObjectAttrsTest, BoundsSelfReferringExpansion) {
    CObject* object = makeChild(root, "test:objattrs-plain", "o");
    setRaw(object, "loop", "{loop}");
    setRaw(object, "grow", "{grow}{grow}");
    setRaw(object, "ping", "{pong}");
    setRaw(object, "pong", "{ping}");
    LogCapture log;
    set(object, "x", "{loop}");
    EXPECT_EQ(utf8(object->getAttrStr("x")), "{loop}");
    EXPECT_TRUE(log.contains("Attribute 'x': brace references not expanded")) << (log.lines.empty() ? "" : log.lines[0]);
    EXPECT_TRUE(log.contains("// o"));

    set(object, "y", "{ping}");
    EXPECT_EQ(utf8(object->getAttrStr("y")).find_first_of("{"), 0u);

    set(object, "z", "<{grow}>");
    const std::string grown = utf8(object->getAttrStr("z"));
    EXPECT_EQ(grown.front(), '<');
    EXPECT_LT(grown.size(), 10000u);
    EXPECT_EQ(log.lines.size(), 3u);

    // Setting an attribute to a reference to itself uses the old value once.
    set(object, "self", "1");
    set(object, "self", "{self}{self}");
    EXPECT_EQ(utf8(object->getAttrStr("self")), "11");
}

// Text from outside is stored as given: no brace expansion, but parsed,
// and handlers run as for any set.
TEST_F(CObjectAttrsTest, RawFormsStoreTextUnexpanded) {
    CObject* object = makeChild(root, "test:objattrs-recorder", "r");
    set(root, "secret", "s3cr3t");
    setRaw(object, "a", "{secret}");
    EXPECT_EQ(utf8(object->getAttrStr("a")), "{secret}");
    EXPECT_EQ(gAttrCalls, std::vector<std::string>{"a={secret}"});
    setRaw(object, "n", "5");
    EXPECT_EQ(object->attributes().findAttr("n")->kind(), CAttrValue::kInt);

    CAttrValue typed;
    typed.setText(CString("{/^ secret}"));
    ASSERT_EQ(takeErrorText(object->setAttributeRaw(CString("b"), typed, true)), "");
    EXPECT_EQ(utf8(object->getAttrStr("b")), "{/^ secret}");

    CAttrMap map;
    map.getOrCreate("c")->value.setFromText(CString("{secret}"));
    ASSERT_EQ(takeErrorText(object->setAttributesRaw(map, true)), "");
    EXPECT_EQ(utf8(object->getAttrStr("c")), "{secret}");
    // The ordinary setters expand the same text.
    ASSERT_EQ(takeErrorText(object->setAttributes(map, true)), "");
    EXPECT_EQ(utf8(object->getAttrStr("c")), "s3cr3t");
}

// The four getters by the stored kind; failed conversions give defaults.
TEST_F(CObjectAttrsTest, ReadsTypedAttributes) {
    CObject* object = makeChild(root, "test:objattrs-plain", "o");
    int pointee = 0;
    set(object, "width", "12.5");
    set(object, "answer", "42");
    set(object, "word", "abc");
    set(object, "yes", "true");
    set(object, "neg", "-3");
    ASSERT_EQ(takeErrorText(object->setAttrInt(CString("one"), 1, true)), "");
    ASSERT_EQ(takeErrorText(object->setAttrDouble(CString("quarter"), 0.25, true)), "");
    ASSERT_EQ(takeErrorText(object->setAttrDouble(CString("half"), 0.5, true)), "");
    ASSERT_EQ(takeErrorText(object->setAttrDouble(CString("almost"), 0.49, true)), "");
    ASSERT_EQ(takeErrorText(object->setAttrDouble(CString("up"), 2.5, true)), "");
    ASSERT_EQ(takeErrorText(object->setAttrDouble(CString("down"), -2.5, true)), "");
    ASSERT_EQ(takeErrorText(object->setAttrPtr(CString("ptr"), &pointee, true)), "");
    object->attributes().getOrCreate(CString(U"wide"))->value.setFromText(CString("w"));

    struct Case {
        const char* name;
        const char* text;
        int integer;
        bool boolean;
        double real;
    };
    const Case cases[] = {
        {"width", "12.5", 0, true, 12.5},
        {"answer", "42", 42, true, 42.0},
        {"word", "abc", 0, false, 0.0},
        {"yes", "true", 1, true, 0.0},  // a bool has no real form
        {"neg", "-3", -3, true, -3.0},
        {"one", "1", 1, true, 1.0},
        {"quarter", "0.2500", 0, false, 0.25},
        {"half", "0.5000", 1, true, 0.5},
        {"almost", "0.4900", 0, false, 0.49},
        {"up", "2.5000", 3, true, 2.5},
        {"down", "-2.5000", -3, true, -2.5},
        {"ptr", "", 0, false, 0.0},
        {"missing", "", 0, false, 0.0},
        {"wide", "w", 0, false, 0.0},
    };
    const int count = object->attributes().count();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utf8(object->getAttrStr(c.name)), c.text);
        EXPECT_EQ(utf8(object->getAttrStr(CString(c.name))), c.text);
        EXPECT_EQ(object->getAttrInt(c.name), c.integer);
        EXPECT_EQ(object->getAttrBool(c.name), c.boolean);
        EXPECT_EQ(object->getAttrDouble(c.name), c.real);
    }
    EXPECT_EQ(object->attributes().count(), count);  // reading adds nothing
    EXPECT_EQ(&object->getAttrStr("missing"), &CString::emptyString);

    // The text is a reference into the attribute: it follows the next set.
    const CString& text = object->getAttrStr("word");
    set(object, "word", "def");
    EXPECT_EQ(utf8(text), "def");
}

// Typed sets queue like text sets and pass handler failures up with a
// frame per level.
TEST_F(CObjectAttrsTest, TypedSettersRunHandlers) {
    CObject* object = addOnly(root, "test:objattrs-recorder", "r");
    ASSERT_EQ(takeErrorText(object->setAttrInt(CString("a"), 1, false)), "");
    ASSERT_EQ(takeErrorText(object->setAttrDouble(CString("b"), 0.5, false)), "");
    EXPECT_TRUE(gAttrCalls.empty());
    ASSERT_EQ(takeErrorText(runPasses(object)), "");
    EXPECT_EQ(gAttrCalls, (std::vector<std::string>{"b=0.5000", "a=1"}));

    CAttrMap failing;
    failing.getOrCreate("c")->value.setFromText(CString("fail"));
    ASSERT_EQ(takeErrorText(object->setAttributes(failing, false)), "");
    gAttrCalls.clear();
    // Storing an int over the queued text still runs once, with the int.
    ASSERT_EQ(takeErrorText(object->setAttrInt(CString("c"), 4, false)), "");
    ASSERT_EQ(takeErrorText(object->flushPendingAttrs()), "");
    EXPECT_EQ(gAttrCalls, std::vector<std::string>{"c=4"});
}

}  // namespace
